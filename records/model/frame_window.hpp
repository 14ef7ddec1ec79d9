// A copy of the frames [from, to) of a recording whose frames pass by in
// pieces: the window that a plot shows.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ecgtool {

class FrameWindow {
public:
    // Frames of `channels` channels, of which the first `kept` are copied
    // (all when kept is negative or more).
    FrameWindow(int channels, std::pair<long long, long long> frames, int kept = -1);

    // n frames (interleaved), the first of them recording frame `first`.
    void take(const std::int16_t* samples, std::size_t n, long long first);

    const std::vector<std::int16_t>& samples() const { return samples_; }
    std::vector<std::int16_t> release() { return std::move(samples_); }
    // The recording frame of the first frame copied, or `none` before one.
    long long start_or(long long none) const { return start_ < 0 ? none : start_; }

private:
    std::size_t channels_, kept_;
    long long from_, to_;
    long long start_ = -1;
    std::vector<std::int16_t> samples_;
};

} // namespace ecgtool
