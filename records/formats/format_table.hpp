// The formats ecgtool reads and writes, one handler each behind one table:
// WFDB records (format 16 or 212 signal files), EDF+/BDF+ files, raw
// samples and the packed container. Commands reach a format only through
// the functions below, which choose the handler by the request, the name
// (--format) or the file's extension.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/formats/container.hpp"
#include "records/formats/raw_input.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// The recording formats; wfdb, edf and bdf are written.
enum class RecordingFormat { wfdb, edf, bdf, raw };

// A recording to read and the leads chosen from it.
struct InputRequest {
    std::string path;
    bool raw = false;      // interleaved little-endian 16-bit samples in `layout`
    RawLayout layout;
    std::string leads;     // names or 0-based indices; empty: all
    bool progress = false; // a progress bar while reading
};

// How a recording is written.
struct OutputChoice {
    RecordingFormat format = RecordingFormat::wfdb;
    int wfdb_format = 16; // signal file format of WFDB output: 16 or 212
};

// A recording read block by block. `header` describes the chosen leads (no
// samples); finish() prints the reader's warnings once every frame was read.
struct FrameInput {
    Recording header;
    std::size_t frames = 0;
    std::unique_ptr<FrameSource> source;
    std::function<void()> finish;
};

// A recording written into an OutputSet as its samples come.
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // Interleaved samples, continuing where the last call ended.
    virtual void write(const std::int16_t* samples, std::size_t count) = 0;
    // Adds the recording that `description` describes (its channels, header
    // and annotations; the samples are those written). What the format
    // cannot hold is printed as notes. Returns the names written
    // ("PATH.hea, PATH.dat" or "PATH.edf").
    virtual std::string finish(const Recording& description) = 0;
    // A whole recording at once: write(rec.samples), then finish(rec).
    virtual std::string write_whole(const Recording& rec);
};

// A container's bytes written into an OutputSet as they come
// (host/pack_container.hpp makes them).
class PackedSink {
public:
    PackedSink(OutputSet& out, const std::string& path) : file_(out.add(path)) {}
    void write(const Bytes& b) { file_.write(b), bytes_ += b.size(); }
    std::uint64_t bytes_written() const { return bytes_; }

private:
    PendingFile& file_;
    std::uint64_t bytes_ = 0;
};

// A container file read record by record.
class PackedInput {
public:
    explicit PackedInput(const std::string& path) : source_(path), reader_(source_, path) {}
    ContainerReader& records() { return reader_; }

private:
    FileSource source_;
    ContainerReader reader_;
};

// One format. A handler leaves out (nullptr) what its format does not do:
// raw samples are not written, and a container holds packed records, not a
// recording (the decompressor turns them into one).
struct FormatHandler {
    const char* name; // "WFDB", "EDF/BDF", "raw", "container"
    // The extensions that name the format (any case), and the format each
    // names.
    std::vector<std::pair<const char*, RecordingFormat>> extensions;
    // The whole recording with the chosen leads; reader notes and warnings
    // are printed. Error when it holds no frames.
    Recording (*read)(const InputRequest& request);
    FrameInput (*frames)(const InputRequest& request);
    // Checks before any work that the output can be written.
    void (*check_output)(const std::string& path, const OutputChoice& choice);
    std::unique_ptr<RecordingSink> (*sink)(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                           const Recording& header, std::size_t expected_frames);
    std::unique_ptr<PackedInput> (*packed_input)(const std::string& path);
    std::unique_ptr<PackedSink> (*packed_sink)(OutputSet& out, const std::string& path);
};

const std::vector<FormatHandler>& format_table();

// "wfdb", "edf" or "bdf"; UsageError otherwise.
RecordingFormat parse_recording_format(const std::string& name);
const char* format_name(RecordingFormat f);

// The format a path names by its extension, or fallback.
RecordingFormat format_of_path(const std::string& path, RecordingFormat fallback);

// The format of an input path: its extension, or a stream's first bytes
// (an EDF or BDF file); else fallback.
RecordingFormat format_of_input(const std::string& path, RecordingFormat fallback);

// The file or record written for an output path in format f: an EDF/BDF
// path gets its extension when it lacks one ("out" -> "out.edf"); a WFDB
// path is the record "PATH" (PATH.hea and PATH.dat); a stream is itself.
std::string output_path_for(const std::string& path, RecordingFormat f);

// The input recording, whole or block by block (WFDB records and raw
// samples in bounded pieces, EDF/BDF whole).
Recording read_input(const InputRequest& request);
FrameInput open_input(const InputRequest& request);

// Checks before any work that the output can be written: the record name
// and both files of a WFDB record, or the EDF file.
void check_recording_output(const std::string& path, const OutputChoice& choice);

// The writer of a recording that header describes (its channels, rate,
// start and annotations; no samples) in the chosen format. expected_frames:
// the frames to come, exact where known, else at least as many as will come
// (EDF+ sizes its annotation signal by them). Error, before anything is
// written, for what the format cannot hold.
std::unique_ptr<RecordingSink> open_recording_sink(OutputSet& out, const std::string& path,
                                                   const OutputChoice& choice, const Recording& header,
                                                   std::size_t expected_frames);
// rec added to out whole; returns the names written.
std::string add_recording(OutputSet& out, const std::string& path, const Recording& rec, const OutputChoice& choice);

// A packed container, read and written.
std::unique_ptr<PackedInput> open_packed_input(const std::string& path);
std::unique_ptr<PackedSink> open_packed_sink(OutputSet& out, const std::string& path);

} // namespace ecgtool
