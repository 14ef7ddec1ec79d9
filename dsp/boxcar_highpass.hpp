// The linear-phase high-pass of streaming: the input, delayed, less the
// cascade of three moving averages of one odd length L (a symmetric
// low-pass). The moving sums are kept in exact integer arithmetic, so the
// output is the same bits whatever the history and however long the run;
// only the final division by L^3 rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ecgdsp {

// What the high-passes keep at their nominal cut-off: a little above 1/sqrt(2)
// (-3 dB), so that the cut-off is met with a margin.
constexpr double kHighpassCutoffGain = 0.75;

// The smallest odd L whose high-pass keeps at least kHighpassCutoffGain at
// cutoff_hz: its -3 dB point lies a little below cutoff_hz. Throws
// std::invalid_argument where L would exceed kMaxBoxcarLength.
int boxcar_length(double cutoff_hz, int rate);

// Above this length the sums of inputs of magnitude up to 2^16 could leave
// the signed 64-bit range (2^16 L^3 < 2^63).
constexpr int kMaxBoxcarLength = 52001;

// kBoxcarLanes channels side by side, interleaved (x[k * kBoxcarLanes +
// l]); each lane's arithmetic is its own.
constexpr int kBoxcarLanes = 8;

class BoxcarHighpass {
public:
    // Inputs beyond 2^16 in magnitude are not allowed.
    explicit BoxcarHighpass(int length);
    // The delay of the output, in samples: 3 (L - 1) / 2.
    int delay() const { return delay_; }
    // Starts each lane's history as if first[l] had been its input forever.
    void start(const std::int32_t* first);
    // Takes m frames x[k * kBoxcarLanes + l]; out[k * kBoxcarLanes + l]:
    // the output for the input delay() frames back.
    void run(const std::int32_t* x, std::size_t m, double* out);

private:
    int length_, delay_;
    double cube_;                      // L^3
    std::vector<std::int64_t> lines_;  // each stage's last L inputs, a frame of lanes each
    std::vector<std::int32_t> raw_;    // the last delay() inputs
    std::int64_t sums_[3][kBoxcarLanes] = {};
    int at_ = 0, raw_at_ = 0;
};

} // namespace ecgdsp
