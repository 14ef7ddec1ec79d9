// The stages of a diagnostic setting at one rate, and one channel of its
// linear-phase (streaming) form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/aligned.hpp"
#include "dsp/biquad.hpp"
#include "dsp/boxcar_highpass.hpp"
#include "ecgdsp/diagnostic_filters.hpp"

namespace ecgdsp {

// Width of each zero-phase notch section pair (its own -3 dB points; run
// forward and backward the -3 dB width is about 3.1 Hz).
constexpr double kZeroPhaseNotchWidth = 2.5;

struct DiagnosticPlan {
    int boxcar = 0;                 // the streaming high-pass's length; 0: none
    std::vector<double> fir;        // notch and low-pass combined; empty: none
    int delay = 0;                  // of the linear-phase form, in samples
    std::vector<double> lowpass;    // the zero-phase form's low-pass alone
    std::vector<Biquad> zero_phase; // its high-pass and notch sections
};

// Throws std::invalid_argument for a setting_problem. The linear-phase
// stages are designed always, the zero-phase ones when s asks for them.
DiagnosticPlan make_plan(const DiagnosticSetting& s, int rate);

// Taps after zeros to a multiple of the dot product's lanes, so that every
// window is whole vectors.
std::vector<double> padded_window(const std::vector<double>& taps);

// One channel of the linear-phase form: high-pass, then the combined FIR.
class LinearChannel {
public:
    LinearChannel(const DiagnosticPlan& plan, double zero);
    // Takes x; the output for the input plan.delay samples back, or nothing
    // while those are the stream's pre-history (the first input held
    // forever before it).
    std::optional<double> step(std::int32_t x);
    void restart() { steps_ = 0; }
    bool started() const { return steps_ > 0; }
    std::int32_t last() const { return last_; }

private:
    std::optional<BoxcarHighpass> hp_;
    std::vector<double> taps_;                           // zeros to a multiple of 8, then the taps
    std::vector<double, AlignedAllocator<double>> ring_; // the window, twice
    int window_ = 0, pos_ = 0, delay_ = 0;
    double zero_;
    long long steps_ = 0;
    std::int32_t last_ = 0;
};

} // namespace ecgdsp
