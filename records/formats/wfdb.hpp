// WFDB records (PhysioNet): the text header NAME.hea and its signal files
// in any of the formats of wfdb_signal_formats.hpp, single records and
// multi-segment ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/base/limits.hpp"
#include "records/base/text_changes.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

class FlacSignalWriter;

struct WfdbSignal {
    std::string file; // signal file, relative to the header's directory; "~": none
    int format = 0;   // the signal format (0: a null signal, every sample missing)
    int samples_per_frame = 1;
    int skew = 0;         // frames by which the signal's samples lag in its file
    long long offset = 0; // bytes before the first sample
    ChannelInfo info;
    int init_value = 0;
    bool has_checksum = false;
    int checksum = 0;   // 16-bit sum of the signal's samples

    bool null() const { return format == 0 || file == "~"; }
};

// A segment of a multi-segment record: a record of the same directory, or
// "~" for frames where no signal was recorded.
struct WfdbSegment {
    std::string record;
    long long frames = 0;
};

struct WfdbHeader {
    std::string record;
    int rate = 0;                   // whole frames per second (the nearest, at least 1)
    double frequency = 0.0;         // frames per second as written (62.4725)
    double counter_frequency = 0.0; // 0 = not given
    double base_counter = 0.0;
    bool base_counter_given = false;
    bool frames_known = false; // the record line gives the length
    long long frames = 0;
    std::string base_time, base_date; // as written, empty = not given
    std::vector<WfdbSignal> signals;
    // Multi-segment records: the segments in order (the first of a
    // variable layout has no frames and names the layout header).
    bool multi_segment = false;
    std::vector<WfdbSegment> segments;
    std::vector<std::string> comments; // comment lines without the leading '#'
    // For each comment, the number of record and signal lines above it.
    std::vector<std::size_t> comment_places;
    std::vector<std::string> warnings; // what the reader ignored
};

// Limits of what the reader accepts (beyond them the header is rejected).
constexpr int kMaxSignals = limits::kMaxChannels;
constexpr int kMaxRate = static_cast<int>(limits::kMaxRate);

// Parses a header; Error "<origin>: line N: <problem>" for anything
// malformed or unsupported. Takes any bytes.
WfdbHeader parse_wfdb_header(std::string_view text, const std::string& origin);

// Access to the signal files of a record, by the names the header gives,
// and to the headers of its segments.
class SignalFiles {
public:
    virtual ~SignalFiles() = default;
    virtual std::uint64_t size(const std::string& file) = 0;
    // Up to n bytes at offset: fewer only where the file ends.
    virtual std::size_t read(const std::string& file, std::uint64_t offset, void* out, std::size_t n) = 0;
    // The header text of segment `record` of a multi-segment record, and
    // its name for messages; Error where there are no segments.
    virtual std::string segment_header(const std::string& record, std::string& origin);
};

// How a record is read into a recording.
struct WfdbReadOptions {
    // The leads asked for (names or indices), read in that order; they
    // share one number of samples per frame. Empty: every signal at the
    // samples per frame of the first.
    std::string leads;
    // Signal files and segments outside the header's directory are read.
    bool allow_outside = false;
    // decode_wfdb: recording frames [first, end) alone (end past the last
    // frame: to the last).
    std::size_t first = 0;
    std::size_t end = SIZE_MAX;
    // A warning for each signal wider than 16 bits, saying how its 16-bit
    // samples are shifted; off for callers that keep the values at their width.
    bool narrowing_notes = true;
};

// Decodes the signals of the header, reading no more of each signal file
// than the header's frames take (a file that holds fewer is an Error).
// Without a length in the header the shortest file sets it. The signals
// are those of options.leads; a recording frame is one sample of each. Values wider than 16
// bits are shifted to 16 bits, a missing sample is -32768; what the reader
// changed or skipped, and checksum mismatches, are appended to warnings.
// progress, when given, is called with the fraction read after each piece.
Recording decode_wfdb(const WfdbHeader& header, const std::string& origin, SignalFiles& files,
                      std::vector<std::string>* warnings, const std::function<void(double)>& progress = {},
                      const WfdbReadOptions& options = {});
// The same with load(file) giving a whole file's bytes (and load(NAME.hea)
// a segment's header).
Recording decode_wfdb(const WfdbHeader& header, const std::string& origin,
                      const std::function<Bytes(const std::string&)>& load,
                      std::vector<std::string>* warnings);

// "dir/100" or "dir/100.hea" -> the path without ".hea".
std::string wfdb_record_path(const std::string& path);

// The record name of output PATH ("dir/100.hea" -> "100"); Error when it is
// empty or holds other characters than letters, digits and '_'.
std::string wfdb_record_name(const std::string& path);

// Record PATH read frame by frame: the header and the signal files' sizes
// at once, the samples as read() asks for them.
class WfdbReader : public FrameSource {
public:
    explicit WfdbReader(const std::string& path, const WfdbReadOptions& options = {});
    WfdbReader(const WfdbHeader& header, const std::string& origin, SignalFiles& files,
               const WfdbReadOptions& options = {});
    ~WfdbReader() override;
    const Recording& header() const; // the description, no samples
    // The record's header (a multi-segment record's signals are its layout's).
    const WfdbHeader& record() const;
    // The record's signals that header() describes, in its order.
    const std::vector<std::size_t>& view_signals() const;
    std::size_t frames() const;
    std::size_t read(std::int16_t* out, std::size_t frames) override;
    // The next read starts at recording frame `frame` (at most frames());
    // checksums are then not checked.
    void seek(std::size_t frame);
    // Whether some signal's values are wider than 16 bits (shifted into
    // `out`); read_wide() gives them as they are besides.
    bool wide() const;
    std::size_t read_wide(std::int16_t* out, std::int32_t* wide, std::size_t frames);
    // header()'s channels with the calibration the header gives them (that
    // of the values as read_wide() gives them), their comments kept.
    std::vector<ChannelInfo> channels_as_read() const;
    // What the reader changed or skipped and, once every frame was read,
    // checksum mismatches.
    std::vector<std::string> warnings() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads record PATH (PATH.hea and its signal files); progress as for
// decode_wfdb.
Recording read_wfdb(const std::string& path, std::vector<std::string>* warnings,
                    const std::function<void(double)>& progress = {}, const WfdbReadOptions& options = {});

// The header of record PATH ("dir/100" or "dir/100.hea") and its origin
// "dir/100.hea".
WfdbHeader read_wfdb_header(const std::string& path, std::string* origin = nullptr);

// The files of record PATH on disk, confined to its header's directory
// unless allowed: a signal file or segment named by an absolute path or
// climbing out with ".." is an Error.
std::unique_ptr<SignalFiles> wfdb_disk_files(const std::string& path, bool allow_outside);

// What the header says of the samples of each signal: the number of frames,
// each signal's first sample and 16-bit checksum. Added to block by block.
struct SampleSums {
    std::size_t frames = 0;
    std::vector<int> init;
    std::vector<std::uint16_t> checksum;

    explicit SampleSums(int channels)
        : init(static_cast<std::size_t>(channels), 0), checksum(static_cast<std::size_t>(channels), 0) {}
    // Interleaved samples, continuing where the last call ended.
    void add(const std::int16_t* samples, std::size_t count);
    void add(const std::int32_t* samples, std::size_t count);

private:
    template <typename T>
    void add_values(const T* samples, std::size_t count);
    std::uint64_t added_ = 0;
};

// The header text of rec written as one signal file named file_name in
// format 16 or 212, with the sample figures of sums (from rec.samples when
// not given); comment lines stand where rec keeps them. Names,
// units and comments are made fit for a header line: control characters
// (line breaks, NUL, ...) become blanks, and in units, where a blank would
// end the field, '_'; names and comments lose the blanks at their ends,
// which a reader drops. What changed goes to changes when given.
std::string wfdb_header_text(const Recording& rec, const std::string& record_name,
                             const std::string& file_name, int format = 16);
std::string wfdb_header_text(const Recording& rec, const SampleSums& sums, const std::string& record_name,
                             const std::string& file_name, int format = 16, TextChanges* changes = nullptr);
// The same with each signal's file named (one name per channel).
std::string wfdb_header_text(const Recording& rec, const SampleSums& sums, const std::string& record_name,
                             const std::vector<std::string>& file_names, int format, TextChanges* changes = nullptr);
// The rule of those changes, for their note.
extern const char* const kWfdbHeaderTextRule;

// Whether s is a base time "[[HH:]MM:]SS[.sss]" or a base date
// "DD/MM/YYYY" of a record line, as the reader takes them. The writer
// leaves out one that is not (and a date without a time), as a change.
bool wfdb_time_text(std::string_view s);
bool wfdb_date_text(std::string_view s);
// The format-16 signal bytes of rec.
Bytes wfdb_format16(const Recording& rec);

// The most signals of one FLAC signal file (a FLAC stream's channels).
constexpr int kFlacSignalsPerFile = 8;

// A WFDB record written into an OutputSet: its signal file PATH.dat (format
// 16, or 212 when every sample fits 12 bits) while the samples come, its
// header PATH.hea at the end. The constructor checks the record name and
// the paths. In the FLAC formats, signals beyond the first 8 go to further
// files of 8 each: PATH_2.dat, PATH_3.dat, ...
class WfdbWriter {
public:
    WfdbWriter(OutputSet& out, const std::string& path, int channels, int format = 16);
    // Interleaved samples, continuing where the last call ended; Error for
    // a sample that the format cannot hold. -32768 (INT32_MIN among wide
    // values) is a missing sample, written as the format's invalid value.
    void write(const std::int16_t* samples, std::size_t count);
    // Values of up to 32 bits: formats 24 and 32.
    void write_wide(const std::int32_t* samples, std::size_t count);
    // Adds the header (rec's description, the samples written) to the set;
    // one note of the texts made fit for it.
    void finish(const Recording& rec, std::vector<std::string>* notes = nullptr);
    // "PATH.hea, PATH.dat" (and further FLAC files)
    std::string names() const;
    // The same, one path each.
    std::vector<std::string> paths() const;
    // Frames written so far.
    std::size_t frames() const { return sums_.frames; }

private:
    void write212(const std::int16_t* samples, std::size_t count);
    void write_bytes(const std::int32_t* samples, std::size_t count);
    void write_flac(const std::int32_t* samples, std::size_t count);

    OutputSet& out_;
    std::string base_, name_;
    int format_;
    PendingFile& dat_;
    SampleSums sums_;
    std::uint64_t written_ = 0; // samples
    bool pending_ = false;      // format 212: a sample waits for its partner
    unsigned held_ = 0;
    std::vector<std::string> files_; // each signal's file name
    std::vector<std::shared_ptr<FlacSignalWriter>> flacs_; // formats 508, 516, 524: one per file of 8 signals
};

// The signal format that rec's values need when format is asked for: its
// wide values take format 24 (32 where they pass 24 bits) in place of 16.
int wfdb_format_for(const Recording& rec, int format);

// Adds rec as record PATH to out: PATH.dat, then PATH.hea; wide values in
// the format that holds them. Returns the paths added.
std::vector<std::string> add_wfdb(OutputSet& out, const std::string& path, const Recording& rec, int format = 16);
// Writes rec as record PATH, every file or none. Returns the paths
// written.
std::vector<std::string> write_wfdb(const std::string& path, const Recording& rec, int format = 16);

} // namespace ecgtool
