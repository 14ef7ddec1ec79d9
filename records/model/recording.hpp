// A multichannel recording in memory: interleaved 16-bit samples with what
// is known about each channel and about the recording as a whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records/model/annotation.hpp"

namespace ecgtool {

struct ChannelInfo {
    std::string name;         // description, e.g. "MLII"
    double gain = 0.0;        // ADC units per physical unit; 0 = not known
    int baseline = 0;         // ADC value of 0 physical units
    int adc_zero = 0;         // ADC value at the middle of the converter's range
    int adc_resolution = 16;  // bits
    std::string units = "mV"; // physical units of the gain
    int block_size = 0;       // WFDB signal-file block size, kept as read
    std::string transducer;   // EDF's transducer type, e.g. "AgAgCl electrode"
    std::string prefilter;    // EDF's prefiltering, e.g. "HP:0.5Hz LP:40Hz"
    std::vector<std::string> comments_before; // header comment lines just before this signal's line

    // Physical unit in microvolts, or 0 when the units are not a voltage.
    double microvolts_per_unit() const;
    bool calibrated() const { return gain > 0.0 && microvolts_per_unit() > 0.0; }
};

// What a header says of a recording beyond its channels: where and when it
// starts, its comment lines and its annotations.
struct RecordingHeader {
    std::vector<std::string> leading_comments; // header comment lines before the record line, without '#'
    std::vector<std::string> comments; // header comment lines after the signal lines, without '#'
    std::string base_time;             // start time "HH:MM:SS[.fff]", empty = not known
    std::string base_date;             // start date "DD/MM/YYYY", empty = not known
    // Frames per second where `rate` is only the nearest whole number
    // (62.4725 Hz); 0 = `rate` is exact.
    double exact_rate = 0.0;
    double counter_frequency = 0.0;    // counter ticks per second; 0 = not given
    double base_counter = 0.0;         // counter value of the first frame
    bool base_counter_given = false;
    std::vector<Annotation> annotations;   // of every annotator, each annotator's in its order
    std::vector<std::string> annotators;   // their names ("atr", "qrs"); none: one unnamed (EDF+)
};

// Moves the start (base time, and base date where given) `seconds` later,
// to the millisecond: the start of a recording whose first frames were
// dropped. An empty or unreadable start is left as it is.
void move_start(RecordingHeader& h, double seconds);

struct Recording;

// Keeps frames [first, end) of rec: its samples (wide ones too), the start
// moved to the first kept frame, the annotations in the kept span moved
// with it and the others dropped.
void keep_frames(Recording& rec, std::size_t first, std::size_t end);
// The same for a recording's header alone (its samples untouched): the
// start and the annotations of frames [first, end).
void keep_header_frames(Recording& rec, std::size_t first, std::size_t end);

struct Recording : RecordingHeader {
    std::string name;
    int rate = 0;                      // frames per second
    std::vector<ChannelInfo> channels;
    std::vector<std::int16_t> samples; // frames x channels, interleaved
    // Values wider than 16 bits as a reader gave them (frames x channels,
    // INT32_MIN for a missing one), kept beside `samples` where some
    // channel needs them: `samples` then holds them shifted to 16 bits,
    // `channels` the calibration that goes with that, and wide_channels
    // the channels as read. Empty otherwise. Only a writer of such values
    // (WFDB formats 24, 32 and 524, BDF) and the lossless container read
    // them.
    std::vector<std::int32_t> wide_samples;
    std::vector<ChannelInfo> wide_channels;

    int channel_count() const { return static_cast<int>(channels.size()); }
    // A recording of annotations alone (an EDF+ file of annotation signals
    // only, a WFDB header of no signal): no channels and no frames; `rate`
    // is the time base of the annotations' sample numbers.
    bool annotations_only() const { return channels.empty(); }
    std::size_t frames() const { return channels.empty() ? 0 : samples.size() / channels.size(); }
    std::int16_t at(std::size_t frame, int channel) const {
        return samples[frame * channels.size() + static_cast<std::size_t>(channel)];
    }
    // Everything but the channels and their samples.
    Recording header_only() const {
        Recording out;
        static_cast<RecordingHeader&>(out) = *this;
        out.name = name, out.rate = rate;
        return out;
    }
};

// Frames per second of a recording: its exact rate where it has one.
inline double frames_per_second(const Recording& rec) {
    return rec.exact_rate > 0 ? rec.exact_rate : static_cast<double>(rec.rate);
}

// The header of rec (its channels, no samples) for a writer whose format
// holds only the whole rate `rec.rate` (EDF, the container): the frames
// keep their places, so each annotation moves with its frame (onset and
// duration times exact_rate / rate) to stay at it. As it is where the
// rate is exact, and for annotations alone (no frames).
Recording header_at_whole_rate(const Recording& rec);

// The bits by which values of a channel read at `resolution` bits are
// shifted for their 16-bit view (0 for 16 bits or fewer).
inline int narrowing_shift(int resolution) { return std::max(0, resolution - 16); }
// A value's 16-bit view: shifted right by `shift` bits (rounding toward
// minus infinity), held within +-32767; a missing one (INT32_MIN) is -32768.
inline std::int16_t narrowed(std::int32_t v, int shift) {
    if (v == std::numeric_limits<std::int32_t>::min()) return -32768;
    const std::int32_t s = v >> shift;
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(s, -32767, 32767));
}

// Appends a stage of processing to every channel's prefiltering
// ("HP:0.5Hz LP:40Hz" after what the input had); nothing for "".
void add_prefiltering(Recording& rec, const std::string& stage);

// Frames of a recording handed out in order, a block at a time.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Up to `frames` frames (interleaved) into out; fewer only at the end.
    virtual std::size_t read(std::int16_t* out, std::size_t frames) = 0;
};

// A recording's samples as a frame source (the recording outlives it).
class SampleSource : public FrameSource {
public:
    explicit SampleSource(const Recording& rec) : rec_(rec) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override;

private:
    const Recording& rec_;
    std::size_t next_ = 0;
};

} // namespace ecgtool
