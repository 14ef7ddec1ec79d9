/*
 * Turns a diagnostic setting into a plan of filter stages, and runs the linear-phase stages over
 * blocks of frames for a group of channels. make_plan fills either the zero-phase sections or the
 * boxcar, notch and delay; the low-pass taps serve both forms. LinearGroup::run calls start when a
 * stream begins, then takes each block through high-pass, notch and low-pass. The stages work in
 * hist_, whose leading frames carry the low-pass's past inputs from one block to the next.
 */
#include "filter/diagnostic_plan.hpp"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "dsp/code_path.hpp"
#include "dsp/dot.hpp"
#include "dsp/dot_kernel.hpp"
#include "dsp/linear_phase_taps.hpp"

namespace ecgdsp {

DiagnosticSetting linear_phase(DiagnosticSetting s) {
    s.zero_phase = false;
    return s;
}

DiagnosticPlan make_plan(const DiagnosticSetting& s, int rate) {
    const std::string problem = setting_problem(s, rate);
    if (!problem.empty()) throw std::invalid_argument(problem);
    DiagnosticPlan p;
    if (s.lp_hz > 0) p.lowpass = band_lowpass_taps(s.lp_hz, rate, s.lp_seconds);
    if (s.zero_phase) {
        if (s.hp_hz > 0) p.zero_phase.push_back(butterworth_highpass_for_zero_phase(s.hp_hz, rate));
        // Harmonics stop 2 Hz short of half the rate: 50 Hz at a rate of 500 allows k up to 4 (202
        // < 250), since k = 5 gives 252.
        for (int k = 1; s.notch_hz > 0 && k <= s.harmonics && k * s.notch_hz + 2 < rate / 2.0; ++k)
            butterworth_bandstop(k * s.notch_hz, kZeroPhaseNotchWidth, rate, p.zero_phase);
        return p;
    }
    if (s.hp_hz > 0) p.boxcar = boxcar_length(s.hp_hz, rate);
    if (s.notch_hz > 0) {
        p.notch = moving_sum_notch_design(s.notch_hz, s.harmonics, rate);
        if (p.notch.length == 0) throw std::invalid_argument("the streaming notch needs a lower rate");
    }
    // A boxcar of 101 and 201 low-pass taps without a notch give 150 + 100 = 250.
    p.delay = (p.boxcar > 0 ? 3 * (p.boxcar - 1) / 2 : 0) + (p.notch.length > 0 ? p.notch.delay() : 0) +
              static_cast<int>(p.lowpass.size() / 2);
    return p;
}

std::vector<double> padded_window(const std::vector<double>& taps) {
    // With 8 lanes, 13 taps become 3 zeros and the taps. The zeros lead, so the last tap stays on
    // the window's newest frame and the delay is unchanged.
    const std::size_t window = (taps.size() + kDotLanes - 1) / kDotLanes * kDotLanes;
    std::vector<double> h(window - taps.size(), 0.0);
    h.insert(h.end(), taps.begin(), taps.end());
    return h;
}

namespace {
constexpr std::size_t kL = kNotchLanes;
} // namespace

LinearGroup::LinearGroup(const DiagnosticPlan& plan, int channels, const double* zero)
    : channels_(channels), last_(static_cast<std::size_t>(channels), 0) {
    if (channels < 1 || channels > kNotchLanes) throw std::invalid_argument("a group holds 1 to 8 channels");
    for (int c = 0; c < channels; ++c) zero_[c] = zero ? zero[c] : 0.0;
    if (plan.boxcar > 0) hp_.emplace(plan.boxcar);
    if (plan.notch.length > 0) notch_.emplace(plan.notch);
    if (!plan.lowpass.empty()) {
        taps_ = padded_window(plan.lowpass);
        window_ = static_cast<int>(taps_.size());
    }
}

void LinearGroup::start(const std::int32_t* x) {
    // The pre-history: x held forever, through which every stage has
    // settled (the high-pass at 0, the notch at its output for a constant).
    double settled[kL] = {};
    std::int32_t first[kL] = {};
    for (int c = 0; c < channels_; ++c) {
        first[c] = x[c];
        settled[c] = hp_ ? 0.0 : x[c] - zero_[c];
    }
    if (hp_) hp_->start(first);
    if (notch_) {
        notch_->start(settled);
        // A copy filters one frame in place, turning settled into the notch's output without
        // advancing notch_ itself.
        MovingSumNotch probe = *notch_;
        probe.run(settled, 1);
    }
    hist_.clear();
    for (int k = 0; k + 1 < window_; ++k) hist_.insert(hist_.end(), settled, settled + kL);
}

void LinearGroup::run(const std::int32_t* x, std::size_t m, double* out) {
    if (m == 0) return;
    const auto nch = static_cast<std::size_t>(channels_);
    // Must precede the increment: restart() only zeroes steps_, and the stages' state is rebuilt
    // here.
    if (steps_ == 0) start(x);
    steps_ += static_cast<long long>(m);
    std::copy(x + (m - 1) * nch, x + m * nch, last_.begin());
    const std::size_t keep = hist_.size();
    hist_.resize(keep + m * kL, 0.0);
    // Taken after the resize, which may move the buffer.
    double* v = hist_.data() + keep;
    if (hp_) {
        in_.assign(m * kL, 0);
        for (std::size_t k = 0; k < m; ++k)
            for (std::size_t c = 0; c < nch; ++c) in_[k * kL + c] = x[k * nch + c];
        hp_->run(in_.data(), m, v);
    } else {
        for (std::size_t k = 0; k < m; ++k)
            for (std::size_t c = 0; c < nch; ++c) v[k * kL + c] = x[k * nch + c] - zero_[c];
    }
    // Runs even when out is null, so that the state and history stay current.
    if (notch_) notch_->run(v, m);
    if (out != nullptr) {
        if (window_ == 0) {
            for (std::size_t k = 0; k < m; ++k)
                for (std::size_t c = 0; c < nch; ++c) out[k * nch + c] = v[k * kL + c] + zero_[c];
        } else {
            lowpass(m, out);
        }
    }
    // Keep the low-pass's last window - 1 inputs.
    const std::size_t history = window_ > 0 ? static_cast<std::size_t>(window_ - 1) * kL : 0;
    // hist_ holds window_ - 1 + m frames here, so even a block of one frame leaves enough.
    hist_.erase(hist_.begin(), hist_.end() - static_cast<std::ptrdiff_t>(history));
}

void LinearGroup::lowpass(std::size_t m, double* out) const {
    const auto nch = static_cast<std::size_t>(channels_);
    lowpass_frames(taps_.data(), window_, 0, hist_.data(), static_cast<long long>(m),
                   [&](long long t, int lane, const kernel::v4d& y) {
                       const auto k = static_cast<std::size_t>(t);
                       // Lanes arrive in fours: with 5 channels the second four writes lane 4
                       // alone, not into the next frame.
                       for (std::size_t q = 0; q < 4 && lane + q < nch; ++q)
                           out[k * nch + lane + q] = y[q] + zero_[lane + q];
                   });
}

} // namespace ecgdsp
