// Whole-file reads and writes. Writes go to a temporary file beside the
// target that is renamed over it only when it is complete, so a failed or
// interrupted run never leaves a half-written output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ecgtool {

using Bytes = std::vector<std::uint8_t>;

// The file's bytes; Error naming the file when it is missing or unreadable.
Bytes read_file(const std::string& path);

bool file_exists(const std::string& path);

// An output file under construction: bytes are written to a temporary file
// in the target's directory; commit() renames it over the target. A file
// not committed is removed by the destructor.
class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(const void* data, std::size_t bytes);
    void write(const std::string& text) { write(text.data(), text.size()); }
    void write(const Bytes& bytes) { write(bytes.data(), bytes.size()); }
    // Flushes, closes and renames; Error on any failure (the target is then
    // left as it was).
    void commit();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

// One complete file, written atomically.
void write_file_atomic(const std::string& path, const std::string& text);
void write_file_atomic(const std::string& path, const Bytes& bytes);

} // namespace ecgtool
