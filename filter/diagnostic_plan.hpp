// The stages of a diagnostic setting at one rate, and one channel of its
// linear-phase (streaming) form.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "dsp/biquad.hpp"
#include "dsp/code_path.hpp"
#include "dsp/dot_kernel.hpp"
#include "dsp/boxcar_highpass.hpp"
#include "dsp/moving_sum_notch.hpp"
#include "ecgdsp/diagnostic_filters.hpp"

namespace ecgdsp {

// Width of each zero-phase notch section pair (its own -3 dB points; run
// forward and backward the -3 dB width is about 3.1 Hz).
constexpr double kZeroPhaseNotchWidth = 2.5;

struct DiagnosticPlan {
    int boxcar = 0;                 // the streaming high-pass's length; 0: none
    NotchDesign notch;              // the streaming notch (length 0: none)
    int delay = 0;                  // of the linear-phase form, in samples (0: zero phase)
    std::vector<double> lowpass;    // the low-pass of both forms; empty: none
    std::vector<Biquad> zero_phase; // the zero-phase form's high-pass and notch sections
};

// Throws std::invalid_argument for a setting_problem. The zero-phase
// stages (and the low-pass) where s asks for zero phase, else the
// linear-phase ones.
DiagnosticPlan make_plan(const DiagnosticSetting& s, int rate);

// s run in linear phase (what a stream runs).
DiagnosticSetting linear_phase(DiagnosticSetting s);

// Taps after zeros to a multiple of the dot product's lanes, so that every
// window is whole vectors.
std::vector<double> padded_window(const std::vector<double>& taps);

static_assert(kNotchLanes == kBoxcarLanes, "the stages' lanes are the group's");

// The low-pass over frames of kNotchLanes interleaved lanes, all lanes
// through the block kernel side by side (each output formed as dot()
// forms it): output t's window is the frames t .. t + window - 1 of x
// (h padded as padded_window gives it, its first skip taps the padding);
// sink(t, lane, y) takes the outputs of lanes lane .. lane + 3 of frame t.
template <typename Sink>
void lowpass_frames(const double* h, int window, int skip, const double* x, long long n, Sink&& sink) {
    on_code_path([&] {
        auto run = [&](auto frames, long long t) {
            constexpr int kF = decltype(frames)::value;
            kernel::dot_block<2 * kF, kNotchLanes>(
                h, [&](int l) { return x + static_cast<std::size_t>(t + l) * kNotchLanes; }, window, skip,
                [&](int b, const kernel::v4d& y) { sink(t + b / kNotchLanes, b % kNotchLanes, y); }, [] {});
        };
        long long t = 0;
        for (; t + 6 <= n; t += 6) run(std::integral_constant<int, 6>{}, t);
        for (; t + 2 <= n; t += 2) run(std::integral_constant<int, 2>{}, t);
        for (; t < n; ++t) run(std::integral_constant<int, 1>{}, t);
    });
}

// Up to kNotchLanes channels of the linear-phase form side by side:
// high-pass, notch, low-pass, run a block of frames at a time. Each
// channel's output is the same bits whatever the other channels and however
// the stream is split into blocks.
class LinearGroup {
public:
    LinearGroup(const DiagnosticPlan& plan, int channels, const double* zero);
    int channels() const { return channels_; }
    // Takes m frames x[k * channels() + c] (each within 2^16 in magnitude)
    // and writes out[k * channels() + c], the output for the input
    // plan.delay frames before frame k; before the stream's first frame
    // its pre-history is the first frame held forever. With out null, the
    // outputs are not formed.
    void run(const std::int32_t* x, std::size_t m, double* out);
    void restart() { steps_ = 0; }
    bool started() const { return steps_ > 0; }
    long long steps() const { return steps_; }
    const std::vector<std::int32_t>& last() const { return last_; }

private:
    void start(const std::int32_t* x);
    void lowpass(std::size_t m, double* out) const;

    int channels_;
    std::optional<BoxcarHighpass> hp_;
    std::vector<std::int32_t> in_;        // a block's input, kNotchLanes a frame
    std::optional<MovingSumNotch> notch_;
    std::vector<double> taps_;            // zeros to a multiple of 8, then the taps
    int window_ = 0;
    // The stages' outputs, kNotchLanes a frame: the low-pass's last window
    // - 1 inputs, then a block's.
    std::vector<double> hist_;
    double zero_[kNotchLanes] = {};
    long long steps_ = 0;
    std::vector<std::int32_t> last_;
};

} // namespace ecgdsp
