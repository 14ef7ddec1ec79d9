// Gaps: samples where a signal was not recorded (a WFDB invalid sample, a
// null segment, a signal that a segment does not hold), held as kGapSample
// in a recording's 16-bit samples. Processing keeps them apart from the
// signal: filters restart after them and every writer keeps them as gaps
// or refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ecgtool {

struct ChannelInfo;
struct Recording;

constexpr std::int16_t kGapSample = -32768;

// Frames [first, first + frames) where the channels of `channels` (bit c:
// channel c) are missing, and no others.
struct GapRun {
    std::uint64_t first = 0, frames = 0;
    std::uint64_t channels = 0;
};

// Whether any sample of count is a gap.
bool has_gaps(const std::int16_t* samples, std::size_t count);
inline bool has_gaps(const std::vector<std::int16_t>& samples) { return has_gaps(samples.data(), samples.size()); }

// The gap runs of interleaved samples (at most 64 channels), collected
// block by block: a run that goes on across blocks stays one.
class GapRuns {
public:
    explicit GapRuns(int channels) : channels_(channels) {}
    // Frames of interleaved samples, continuing where the last call ended.
    void add(const std::int16_t* samples, std::size_t frames);
    // The runs so far, the one still open among them.
    std::vector<GapRun> runs() const;

private:
    int channels_;
    std::uint64_t next_ = 0; // frame of the next sample added
    std::vector<GapRun> done_;
    GapRun open_;
};

std::vector<GapRun> gap_runs(const std::int16_t* samples, std::size_t frames, int channels);

// Sets the gaps of runs (frames counted from the recording's start) in
// interleaved samples that hold frames [first, first + frames).
void put_gaps(std::int16_t* samples, std::size_t frames, int channels, std::uint64_t first,
              const std::vector<GapRun>& runs);

// "frame F (T s), A,B": where the first gap of interleaved samples lies
// and its channels, frames counted from `first`, for messages; "" for none.
std::string first_gap_text(const std::int16_t* samples, std::size_t count, const std::vector<ChannelInfo>& channels,
                           double rate, std::uint64_t first = 0);
// The same of rec's samples.
std::string first_gap_text(const Recording& rec);

// Runs `filter` over each channel's stretches between gaps on its own (a
// channel's samples of frames [first, end) copied out, filtered and put
// back), so that a filter starts anew after every gap and no gap value
// reaches the samples; the gaps stay gaps.
using StretchFilter = std::function<void(std::int16_t* samples, std::size_t frames, int channel)>;
void filter_between_gaps(std::int16_t* samples, std::size_t frames, int channels, const StretchFilter& filter);

// Gives every gap sample a stand-in that a coder or filter takes without a
// jump: a straight line from its channel's value before the gap to the one
// after it (the one value where only one side has one, `none` where the
// channel holds no value).
void bridge_gaps(std::int16_t* samples, std::size_t frames, int channels, std::int16_t none = 0);

} // namespace ecgtool
