// EDF, EDF+, BDF and BDF+ recordings: read through EDFlib, written by
// ecgtool's own EDF+/BDF+ writer.
//
// Reading keeps the signals sampled at the rate of the chosen leads (others,
// such as a slow respiration channel, are skipped with a note) and converts
// each with its physical and digital ranges to 16-bit samples at a stated
// gain in units per mV. An inverted physical range (minimum above maximum)
// is read with the digital values negated, at a positive gain: the physical
// values are the file's. A calibration ecgtool cannot write back (a gain
// beyond the readers' limits or EDF's eight-character fields) is refused.
//
// Writing produces EDF+ or BDF+ in data records of one second, shorter ones
// (a fraction of a second exact to the microsecond) where a second would
// exceed the 61,440 bytes EDF recommends; where none keeps to that (a rate
// without such a fraction, or annotations that need the room), the longest
// within the 10 MB (BDF 15 MB) that readers take, with a note. One record is
// written at a time as the frames arrive. The start time, the EDF+
// identification fields (kept as "<field>: value" comment lines), each
// channel's transducer and prefiltering and every annotation are carried
// over: the annotation signal is sized to hold all of them, or the writer
// refuses before it writes. A start not known is written as EDF+ prescribes
// ("Startdate X", 01.01.85 00.00.00) and read as not known.
// A recording of annotations only is one data record of duration 0 whose
// annotation signal holds them all, as EDF+ allows. Values wider than 16
// bits go to BDF at their own width where they fit its 24.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/formats/edf_calibration.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

enum class EdfType { edf, bdf };

// Reads the file; wanted chooses leads by label or 0-based index among the
// file's ordinary signals, as select_leads does (empty: every signal at the
// first signal's rate). What was converted or skipped goes to notes. Error
// "<path>: <problem>" for a file EDFlib refuses or that the tool cannot
// hold. progress, when given, is called with the fraction read after each
// signal. A file of annotations only (EDF+ and BDF+ allow one) gives a
// recording of no channels: its annotations, start and identification, its
// rate the coarsest of 1, 10, ... 10000 Hz on whose frames every onset
// falls (the time base of sample numbers).
// Frames [first, end) alone are read where given (the start and the
// annotations moved to the first).
Recording read_edf(const std::string& path, const std::string& wanted, std::vector<std::string>* notes,
                   const std::function<void(double)>& progress = {}, std::size_t first = 0, std::size_t end = SIZE_MAX);

// An EDF+ or BDF+ file of out, written as the frames arrive. Records of
// one second (or a fraction of one) go to the file as they fill; the header
// and the annotations are put in place by finish().
class EdfWriter {
public:
    // header: the channels, rate, start, identification and annotations;
    // expected_frames: the frames to come (exact where known: the
    // annotation signal is sized for them). Error, before anything is
    // written, for a rate, channel count, calibration, annotation or data
    // record size that the format or ecgtool's readers cannot take.
    EdfWriter(OutputSet& out, const std::string& path, const Recording& header, EdfType type,
              std::size_t expected_frames, std::vector<std::string>* notes);
    // Interleaved samples, continuing where the last call ended.
    void write(const std::int16_t* samples, std::size_t count);
    // In place of write(): a recording's values wider than 16 bits
    // (rec.wide_samples, with rec.wide_channels' calibration) in BDF's 24
    // bits. False, nothing written, where they do not go there as they are
    // (EDF, a gap, a value or a calibration beyond what 24 bits hold).
    bool write_wide(const Recording& rec);
    // Pads the last record, writes the annotations of header (and the end
    // mark) and the header itself. Error when they do not fit after all.
    void finish(const Recording& header);
    const std::string& path() const { return path_; }

private:
    void start_file(OutputSet& out);
    void start_annotations_only(OutputSet& out, const Recording& header);
    void check_header(const Recording& header) const;
    std::string annotations_overflow(const std::vector<std::uint32_t>& tal_lengths, std::size_t annotations) const;
    void check_length(std::size_t frames) const;
    void flush_record();
    void put_value(std::int32_t v);
    std::string header_text(const Recording& header) const;

    std::string path_;
    EdfType type_;
    std::vector<std::string>* notes_;
    std::size_t nch_;
    std::size_t expected_frames_, planned_annotations_; // what the annotation signal was sized for
    PendingFile* file_ = nullptr;
    std::size_t header_bytes_ = 0;
    std::size_t frames_per_record_ = 0;
    long long record_ticks_ = 0; // 100 ns
    long long subsecond_ = 0;    // the start's fraction of a second, 100 ns
    std::size_t signal_bytes_ = 0, annotation_bytes_ = 0;
    std::vector<std::uint8_t> record_;
    std::size_t channel_ = 0, in_record_ = 0, records_ = 0, frames_ = 0;
    // The channels of wide values: their calibration and digital range.
    std::vector<EdfCalibration> wide_calibration_;
    std::vector<EdfDigitalRange> wide_range_;
};

// Adds rec to out as an EDF+ (or BDF+) file. A recording whose length
// is not a whole number of seconds is padded to the last data record with
// its last frame, and an annotation "Recording ends" marks the true end
// (read_edf cuts the padding off again: a "Recording ends" in the last data
// record followed by copies of the frame before it). What the format could
// not hold goes to notes.
void add_edf(OutputSet& out, const std::string& path, const Recording& rec, EdfType type,
             std::vector<std::string>* notes);
// The same written at once, all or nothing.
void write_edf(const std::string& path, const Recording& rec, EdfType type, std::vector<std::string>* notes);

// The annotation text that marks the end of a padded recording.
constexpr const char* kEdfEndMark = "Recording ends";

} // namespace ecgtool
