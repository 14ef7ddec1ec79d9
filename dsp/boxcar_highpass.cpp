/*
 * Picks a moving-average length for a cut-off and subtracts three chained averages from the
 * delayed input, over interleaved lanes. The constructor sizes the histories, start() fills them
 * from one frame, and run() takes consecutive pieces, carrying sums and ring positions between
 * calls. Without start(), the zeroed histories act as a past input of zero.
 */
#include "dsp/boxcar_highpass.hpp"

#include <stdexcept>
#include <string>

#include "dsp/det_math.hpp"

namespace ecgdsp {

int boxcar_length(double cutoff_hz, int rate) {
    // The negated comparisons also reject a NaN cut-off.
    if (!(cutoff_hz > 0) || rate <= 0 || !(cutoff_hz < rate / 2.0))
        throw std::invalid_argument("high-pass cut-off must lie between 0 and half the rate");
    const double x = cutoff_hz / rate;
    const double s1 = sin_pi(x);
    for (int len = 3; len <= kMaxBoxcarLength; len += 2) {
        // Gain of one average at the cut-off; three in a row give its cube. With x = 0.25 and len
        // = 3, h is 1/3 and 1 - 1/27 passes at once.
        const double h = sin_pi(x * len) / (len * s1);
        if (1 - h * h * h >= kHighpassCutoffGain) return len;
    }
    throw std::invalid_argument(
        "high-pass cut-off too low for this rate (a linear-phase stage of over " +
        std::to_string(kMaxBoxcarLength) + " samples)");
}

namespace {
constexpr std::size_t kL = kBoxcarLanes;
}

BoxcarHighpass::BoxcarHighpass(int length)
    : length_(length), delay_(3 * (length - 1) / 2),
      cube_(static_cast<double>(length) * length * length),
      lines_(3 * static_cast<std::size_t>(length) * kL, 0),
      raw_(static_cast<std::size_t>(delay_ > 0 ? delay_ : 1) * kL, 0) {}

void BoxcarHighpass::start(const std::int32_t* first) {
    const auto len = static_cast<std::size_t>(length_);
    for (std::size_t l = 0; l < kL; ++l) {
        std::int64_t v = first[l];
        for (std::size_t s = 0; s < 3; ++s) {
            for (std::size_t k = 0; k < len; ++k) lines_[(s * len + k) * kL + l] = v;
            sums_[s][l] = v * length_;
            // The next stage's constant input is this undivided sum: for length 3 and input 5 the
            // sums are 15, 45 and 135, and 135 / 27 gives back 5.
            v = sums_[s][l];
        }
        for (std::size_t k = 0; k < raw_.size() / kL; ++k) raw_[k * kL + l] = first[l];
    }
    at_ = raw_at_ = 0;
}

void BoxcarHighpass::run(const std::int32_t* x, std::size_t m, double* out) {
    const auto len = static_cast<std::size_t>(length_);
    const std::size_t raw_frames = raw_.size() / kL;
    std::int64_t s0[kL], s1[kL], s2[kL];
    for (std::size_t l = 0; l < kL; ++l) s0[l] = sums_[0][l], s1[l] = sums_[1][l], s2[l] = sums_[2][l];
    for (std::size_t k = 0; k < m; ++k) {
        // The slot at at_ holds each stage's input from length_ frames ago, subtracted before
        // being overwritten.
        std::int64_t* a = lines_.data() + static_cast<std::size_t>(at_) * kL;
        std::int64_t* b = a + len * kL;
        std::int64_t* c = b + len * kL;
        std::int32_t* slot = raw_.data() + static_cast<std::size_t>(raw_at_) * kL;
        const std::int32_t* in = x + k * kL;
        double* o = out + k * kL;
        for (std::size_t l = 0; l < kL; ++l) {
            const std::int64_t v = in[l];
            s0[l] += v - a[l];
            a[l] = v;
            s1[l] += s0[l] - b[l];
            b[l] = s0[l];
            s2[l] += s1[l] - c[l];
            c[l] = s1[l];
            // raw_ holds the last delay() inputs; the slot about to be
            // written holds the one delay() frames back from x.
            const std::int32_t delayed = delay_ > 0 ? slot[l] : in[l];
            slot[l] = in[l];
            o[l] = static_cast<double>(delayed) - static_cast<double>(s2[l]) / cube_;
        }
        if (++at_ == length_) at_ = 0;
        // Wraps separately, since the rings differ in size: length 5 has a delay of 6.
        if (++raw_at_ == static_cast<int>(raw_frames)) raw_at_ = 0;
    }
    // The next call needs sums that match the histories already advanced here.
    for (std::size_t l = 0; l < kL; ++l) sums_[0][l] = s0[l], sums_[1][l] = s1[l], sums_[2][l] = s2[l];
}

} // namespace ecgdsp
