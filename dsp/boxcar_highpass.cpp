#include "dsp/boxcar_highpass.hpp"

#include <stdexcept>
#include <string>

#include "dsp/det_math.hpp"

namespace ecgdsp {

int boxcar_length(double cutoff_hz, int rate) {
    if (!(cutoff_hz > 0) || rate <= 0 || !(cutoff_hz < rate / 2.0))
        throw std::invalid_argument("high-pass cut-off must lie between 0 and half the rate");
    const double x = cutoff_hz / rate;
    const double s1 = sin_pi(x);
    for (int len = 3; len <= kMaxBoxcarLength; len += 2) {
        const double h = sin_pi(x * len) / (len * s1);
        if (1 - h * h * h >= kHighpassCutoffGain) return len;
    }
    throw std::invalid_argument(
        "high-pass cut-off too low for this rate (a linear-phase stage of over " +
        std::to_string(kMaxBoxcarLength) + " samples)");
}

BoxcarHighpass::BoxcarHighpass(int length)
    : length_(length), delay_(3 * (length - 1) / 2),
      cube_(static_cast<double>(length) * length * length),
      raw_(static_cast<std::size_t>(delay_), 0) {
    for (auto& l : lines_) l.assign(static_cast<std::size_t>(length), 0);
}

void BoxcarHighpass::start(std::int32_t first) {
    std::int64_t v = first;
    for (int s = 0; s < 3; ++s) {
        lines_[s].assign(lines_[s].size(), v);
        sums_[s] = v * length_;
        v = sums_[s];
    }
    raw_.assign(raw_.size(), first);
    at_ = raw_at_ = 0;
}

double BoxcarHighpass::step(std::int32_t x) {
    std::int64_t v = x;
    for (auto s = 0; s < 3; ++s) {
        std::int64_t& old = lines_[s][static_cast<std::size_t>(at_)];
        sums_[s] += v - old;
        old = v;
        v = sums_[s];
    }
    if (++at_ == length_) at_ = 0;
    // raw_ holds the last delay_ inputs; the slot about to be written holds
    // the one delay_ samples back from x.
    std::int32_t& slot = raw_[static_cast<std::size_t>(raw_at_)];
    const std::int32_t delayed = slot;
    slot = x;
    if (++raw_at_ == static_cast<int>(raw_.size())) raw_at_ = 0;
    return static_cast<double>(delayed) - static_cast<double>(v) / cube_;
}

} // namespace ecgdsp
