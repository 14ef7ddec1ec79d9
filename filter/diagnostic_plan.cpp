#include "filter/diagnostic_plan.hpp"

#include <stdexcept>

#include "dsp/dot.hpp"
#include "dsp/linear_phase_taps.hpp"

namespace ecgdsp {

DiagnosticPlan make_plan(const DiagnosticSetting& s, int rate) {
    const std::string problem = setting_problem(s, rate);
    if (!problem.empty()) throw std::invalid_argument(problem);
    DiagnosticPlan p;
    if (s.hp_hz > 0) p.boxcar = boxcar_length(s.hp_hz, rate);
    if (s.lp_hz > 0) p.lowpass = band_lowpass_taps(s.lp_hz, rate, s.lp_seconds);
    p.fir =
        convolve(s.notch_hz > 0 ? notch_taps(s.notch_hz, s.harmonics, rate) : std::vector<double>{},
                 p.lowpass);
    p.delay = (p.boxcar > 0 ? 3 * (p.boxcar - 1) / 2 : 0) + static_cast<int>(p.fir.size() / 2);
    if (s.zero_phase) {
        if (s.hp_hz > 0) p.zero_phase.push_back(butterworth_highpass_for_zero_phase(s.hp_hz, rate));
        for (int k = 1; s.notch_hz > 0 && k <= s.harmonics && k * s.notch_hz + 2 < rate / 2.0; ++k)
            butterworth_bandstop(k * s.notch_hz, kZeroPhaseNotchWidth, rate, p.zero_phase);
    }
    return p;
}

std::vector<double> padded_window(const std::vector<double>& taps) {
    const std::size_t window = (taps.size() + kDotLanes - 1) / kDotLanes * kDotLanes;
    std::vector<double> h(window - taps.size(), 0.0);
    h.insert(h.end(), taps.begin(), taps.end());
    return h;
}

LinearChannel::LinearChannel(const DiagnosticPlan& plan, double zero)
    : delay_(plan.delay), zero_(zero) {
    if (plan.boxcar > 0) hp_.emplace(plan.boxcar);
    if (!plan.fir.empty()) {
        taps_ = padded_window(plan.fir);
        window_ = static_cast<int>(taps_.size());
        ring_.assign(2 * static_cast<std::size_t>(window_), 0.0);
    }
}

std::optional<double> LinearChannel::step(std::int32_t x) {
    if (steps_ == 0) {
        // The pre-history: x held forever, through which every stage has
        // settled (the high-pass at 0).
        if (hp_) hp_->start(x);
        const double settled = hp_ ? 0.0 : x - zero_;
        for (double& v : ring_) v = settled;
        pos_ = 0;
    }
    last_ = x;
    double v = hp_ ? hp_->step(x) : x - zero_;
    if (window_ > 0) {
        ring_[static_cast<std::size_t>(pos_)] = v;
        ring_[static_cast<std::size_t>(pos_ + window_)] = v;
        if (++pos_ == window_) pos_ = 0;
        // The window ends with the sample just written: ring_[pos_ .. pos_ + window_).
        v = dot(taps_.data(), ring_.data() + pos_, window_);
    }
    if (steps_++ < delay_) return std::nullopt;
    return v + zero_;
}

} // namespace ecgdsp
