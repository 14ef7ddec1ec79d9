// What one format is and does, as the format table lists it: its names,
// how a path or a stream's first bytes tell it, what info says of it, and
// its readers and writers. Each format defines its handler in its own file
// (wfdb_handler.cpp, edf_handler.cpp, ...); format_table.cpp lists them.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/formats/container.hpp"
#include "records/formats/raw_input.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

struct FormatHandler;

// A recording to read and the leads chosen from it.
struct InputRequest {
    std::string path;
    bool raw = false; // interleaved little-endian 16-bit samples in `layout`
    RawLayout layout;
    std::string leads;     // names or 0-based indices; empty: all
    bool progress = false; // a progress bar while reading
    // The annotators read beside a WFDB record: names separated by commas,
    // "" for every one found, "none" for none.
    std::string annotators;
    // Files that a WFDB header names outside its own directory are read.
    bool allow_outside_files = false;
    // A recording of annotations alone (no signals) is read too, as a
    // recording of no channels; else it is an Error.
    bool annotations_only = false;
    // read_input: frames [first_frame, end_frame) of the recording are read (the others
    // not at all where the format lets them be skipped), with the start and
    // the annotations moved to the first; an end past the last frame stops
    // there.
    std::size_t first_frame = 0;
    std::size_t end_frame = SIZE_MAX;
    // Values wider than 16 bits are used at their width alone: no warning
    // about the 16-bit samples they would be shifted to.
    bool wide_kept = false;
    bool windowed() const { return first_frame > 0 || end_frame != SIZE_MAX; }
};

// The format written when none is chosen: a path that no extension names.
const FormatHandler& unnamed_format();

// How a recording is written.
struct OutputChoice {
    const FormatHandler* format = &unnamed_format();
    int wfdb_format = 16; // signal file format of WFDB output: 16 or 212
    // The annotator name of annotations that have none (EDF+'s) in WFDB
    // output.
    std::string annotator = "atr";
};

// A recording read block by block. `header` describes the chosen leads (no
// samples); finish() prints the reader's warnings once every frame was read.
struct FrameInput {
    Recording header;
    std::size_t frames = 0;
    std::unique_ptr<FrameSource> source;
    std::function<void()> finish;
};

// A stretch of frames where signals are missing (a WFDB record's gaps).
struct InputGap {
    std::uint64_t start = 0, frames = 0;
    std::string signals; // their names, comma-separated
};

// What info says of an input: its format, header and size.
struct InputSummary {
    std::string format;
    Recording header; // no samples
    std::uint64_t frames = 0;
    std::vector<int> signal_formats;        // WFDB signal file formats
    std::optional<std::size_t> annotations; // nothing: the format holds none
    // The first gaps (at most kListedGaps) and how many there are.
    std::vector<InputGap> gaps;
    std::uint64_t gap_count = 0;
    static constexpr std::size_t kListedGaps = 20;
    // A packed file's records and compressor.
    std::optional<Container> container;
    std::size_t records = 0;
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
    explicit PackedInput(const std::string& path) : path_(path), source_(path), reader_(source_, path) {}
    ContainerReader& records() { return reader_; }
    // container_frames of the file (read apart from records()).
    std::uint64_t frames(std::uint64_t until = UINT64_MAX) const { return container_frames(source_, path_, until); }

private:
    std::string path_;
    FileSource source_;
    ContainerReader reader_;
};

// The bytes a sniff sees at the most.
constexpr std::size_t kSniffBytes = 8;

// One format. A handler leaves out (nullptr, false) what its format does
// not do: raw samples are not written, and a container holds packed
// records, not a recording (the decompressor turns them into one).
struct FormatHandler {
    const char* name = "";               // in messages: "WFDB", "EDF", "raw"
    const char* option = nullptr;        // its --format name ("edf") when written
    const char* title = nullptr;         // in the help: "EDF+"
    const char* output_help = nullptr;   // what -o OUT writes, in the help: "OUT.edf"
    std::vector<const char*> extensions; // the extensions that name it (any case)
    bool unnamed = false;                // what a path that no extension names is
    bool raw_layout = false;             // read as --raw describes
    bool streams = false;                // read from and written to streams
    // Whether a file's first bytes (at most kSniffBytes) are this format's.
    bool (*sniff)(const unsigned char* head, std::size_t size) = nullptr;
    // Why a stream holding this format cannot be read as a recording.
    const char* stream_refusal = nullptr;
    // What info says of the input.
    InputSummary (*summary)(const InputRequest& request) = nullptr;
    // The bytes an input reads (its files); nullptr: the file's size.
    std::uint64_t (*input_bytes)(const InputRequest& request) = nullptr;
    // The whole recording with the chosen leads; reader notes and warnings
    // are printed. Error when it holds no frames.
    Recording (*read)(const InputRequest& request) = nullptr;
    // read() reads only the request's window; else the whole is read, then
    // cut.
    bool reads_windows = false;
    FrameInput (*frames)(const InputRequest& request) = nullptr;
    // The file or record written for an output path (not a stream).
    std::string (*output_path)(const std::string& path) = nullptr;
    // Checks before any work that the output can be written.
    void (*check_output)(const std::string& path, const OutputChoice& choice) = nullptr;
    std::unique_ptr<RecordingSink> (*sink)(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                           const Recording& header, std::size_t expected_frames) = nullptr;
    std::unique_ptr<PackedInput> (*packed_input)(const std::string& path) = nullptr;
    std::unique_ptr<PackedSink> (*packed_sink)(OutputSet& out, const std::string& path) = nullptr;
};

} // namespace ecgtool
