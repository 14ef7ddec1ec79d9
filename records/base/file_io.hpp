// File access of ecgtool. Inputs are regular files only, checked before any
// read can block. Outputs are regular files only, written to temporaries
// beside their targets and renamed over them together, all or nothing, when
// every output of the command is complete.
//
// Output policy: an existing target must be a regular file. A directory,
// device, FIFO or socket is refused, and so is a symbolic link (even one
// naming a regular file: replacing the link would cut it, writing through it
// would change a file elsewhere). A target that is one of the run's inputs
// (the same file, also through another name) is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ecgtool {

using Bytes = std::vector<std::uint8_t>;

// Streams: "-" (standard input for an input, standard output for an
// output), /dev/stdin, /dev/stdout, /dev/fd/N and the like (see
// stream_descriptor) name descriptors already open. An input stream is read
// once a command, to its end, into a temporary file (in $TMPDIR, else /tmp)
// that serves every reader of the command and is removed at its end (see
// CommandInputs); an output stream is gathered
// in a temporary and copied to its descriptor when the outputs are
// committed, after the files (a failed copy puts the files back). A
// terminal is refused as an output stream.

// The inputs of one command: the files it opens (that none of its outputs
// may replace) and the copies of the streams it reads. A library call opens
// a scope for its span, on its own thread: the call's inputs are its own,
// and the scope's end removes the copies. Without a scope the process is
// one command (ecgtool's run) and they last until exit.
class CommandInputs {
public:
    CommandInputs();
    ~CommandInputs();
    CommandInputs(const CommandInputs&) = delete;
    CommandInputs& operator=(const CommandInputs&) = delete;
    struct State;

private:
    std::unique_ptr<State> state_;
    State* outer_;
};

// The directory of temporaries: $TMPDIR, else /tmp, with a final '/'.
std::string temporary_dir();

// The name under which a reader opens path: the temporary that holds a
// stream's bytes, else path itself. Error when the stream cannot be read.
std::string readable_path(const std::string& path);

// An input opened for reading. The open does not block (a FIFO or a device
// is refused before it is read) and anything but a regular file is refused
// with Error "<path>: not a regular file (...)". The file's identity is
// remembered for the rest of the command, so that no output replaces it.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    // Up to n bytes at offset: fewer only where the file ends.
    std::size_t read_at(std::uint64_t offset, void* out, std::size_t n) const;
    // Exactly n bytes at offset; Error "<path>: file ends inside <what>".
    void read_exact(std::uint64_t offset, void* out, std::size_t n, const std::string& what) const;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The file's bytes; Error naming the file when it is missing, not a regular
// file, unreadable or larger than limit bytes ("<what> too large").
Bytes read_file(const std::string& path);
Bytes read_file(const std::string& path, std::uint64_t limit, const std::string& what);

bool file_exists(const std::string& path);

// Up to `size` first bytes of a regular file into `head`, without making it
// an input of the command (a file only looked at, such as a candidate
// annotation file, may still be an output); 0 where it is no regular file
// or cannot be read.
std::size_t peek_file(const std::string& path, unsigned char* head, std::size_t size);

// Whether `path`, with every link on the way followed, lies inside
// directory `dir` (resolved alike): false for a link out of it. A path that
// does not resolve (missing) counts as inside, so that opening it gives its
// own error.
bool resolves_inside(const std::string& path, const std::string& dir);

// Refuses (Error naming the path) an output target that must not be
// written: see the output policy above; also a target in a missing
// directory. Commands call it for every output before work starts.
void check_output_path(const std::string& path);

// One output file under construction, owned by an OutputSet.
class PendingFile {
public:
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(const void* data, std::size_t bytes);
    void write(const std::string& text) { write(text.data(), text.size()); }
    void write(const Bytes& bytes) { write(bytes.data(), bytes.size()); }
    // Bytes over what was written before (offset + bytes at most the size
    // so far, or the file grows).
    void write_at(std::uint64_t offset, const void* data, std::size_t bytes);
    const std::string& target() const { return target_; }

private:
    friend class OutputSet;
    explicit PendingFile(std::string target);
    void finish(); // mode, flush and close
    void discard();
    void copy_to_stream(); // the temporary's bytes to stream_fd_

    std::string target_;
    std::string temp_;
    bool header_ = false;
    int slot_ = -1; // the temporary's entry in the signal handler's table
    int fd_ = -1;
    int stream_fd_ = -1; // the descriptor a stream output goes to, or -1
};

// The outputs of one command. add() checks a target and creates its
// temporary; commit() renames every temporary over its target in the order
// added, those added as headers after all others (so that a header never
// names data not yet there). If any
// step fails, every target is left as it was before and no temporary
// remains; the same when the set is destroyed uncommitted. While a set
// exists, SIGINT, SIGTERM and SIGHUP remove its temporaries and end the
// process with status 130, 143 and 129, or, in a library call, stop the
// work (records/base/interrupts.hpp). Temporaries are named
// ".ecgtool-XXXXXX" in their target's directory. A commit holds an
// exclusive lock (flock) on each target directory while it renames, so
// that two runs writing the same outputs leave the complete set of one.
class OutputSet {
public:
    OutputSet();
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    PendingFile& add(const std::string& target, bool header = false);
    void commit();
    bool empty() const { return files_.empty(); }
    // Every target, in the order added.
    std::vector<std::string> targets() const;

private:
    std::vector<std::unique_ptr<PendingFile>> files_;
    bool committed_ = false;
};

// One complete file, written atomically.
void write_file_atomic(const std::string& path, const std::string& text);
void write_file_atomic(const std::string& path, const Bytes& bytes);

} // namespace ecgtool
