#include "dsp/fir.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "dsp/code_path.hpp"
#include "dsp/dot.hpp"
#include "dsp/det_math.hpp"

namespace ecgdsp {

namespace {

// New samples that fit behind the history before it is moved to the front:
// whole blocks of the block kernel, so that a long run has no remainder.
int room_for(int taps) {
    // At least one window of room, so that the newest window - 1 samples never overlap their new
    // place when take moves them. For a window of 128, 1024 rounds up to 19 blocks of 56, which is
    // 1064.
    const int room = std::max(1024, taps);
    return (room + kDotBlock - 1) / kDotBlock * kDotBlock;
}

// A fresh serial for each set-up, 0 never.
std::uint32_t next_serial() {
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t s = ++last;
    while (s == 0) s = ++last;
    return s;
}

} // namespace

int design_lowpass(double rfreq, double* taps, int taps_len, int win_type, int do_normal) {
    // Written as a negation so that a NaN cut-off is refused too.
    if (!(rfreq > 0 && rfreq <= 0.5) || taps_len < 1 || win_type != kWindowHamming)
        return kStatusBadArgument;
    std::vector<double> h(static_cast<std::size_t>(taps_len));
    if (taps_len == 1) {
        h[0] = do_normal ? 1.0 : 2 * rfreq;
    } else {
        const double cut = 2 * rfreq;  // in units of the Nyquist frequency
        const double alpha = 0.5 * (taps_len - 1);
        for (int n = 0; n < taps_len; ++n) {
            const double m = n - alpha;
            const double x = cut * m;
            // The centre tap of an odd length has x = 0, where the quotient would be 0/0; its
            // limit is 1.
            const double sinc = x == 0 ? 1.0 : sin_pi(x) / (kPi * x);
            const double w = 0.54 - 0.46 * cos_pi(2.0 * n / (taps_len - 1));
            h[n] = cut * sinc * w;
        }
        if (do_normal) {
            double sum = 0;
            for (double v : h) sum += v;
            // Refuses a NaN sum as well as one too near zero to divide by, before taps is written.
            if (!(std::fabs(sum) > 0x1p-1000)) return kStatusBadArgument;
            for (double& v : h) v /= sum;
        }
    }
    std::copy(h.begin(), h.end(), taps);
    return kStatusOk;
}

int FirState::set_up(const double* taps, int tap_count, const double* history) {
    release();
    if (tap_count < 1) return kStatusBadArgument;
    const int window = (tap_count + kDotLanes - 1) / kDotLanes * kDotLanes;
    const auto n = static_cast<std::size_t>(tap_count);
    const auto pad = static_cast<std::size_t>(window - tap_count);
    std::vector<double> padded(pad + n, 0.0);
    std::reverse_copy(taps, taps + n, padded.begin() + static_cast<std::ptrdiff_t>(pad));
    // Thirteen taps give a window of 16, three padding zeros, a span of 15 + 1064 = 1079 and a
    // stride of 1080.
    const int span = window - 1 + room_for(window);
    const int stride = (span + kShifts - 1) / kShifts * kShifts;
    // Copy 0 starts as zeros; the shifted copies are written before they are read.
    std::vector<double, AlignedAllocator<double>> buffer(static_cast<std::size_t>(stride) * kShifts);
    std::fill(buffer.begin(), buffer.begin() + stride, 0.0);
    if (history)
        std::copy(history, history + (n - 1), buffer.begin() + static_cast<std::ptrdiff_t>(pad));

    double sum = 0;
    for (double v : padded) sum += std::fabs(v);
    // Inputs within this bound keep the sum of |h * x| below DBL_MAX / 4. A tap sum that is not
    // finite gives 0, so every non-zero input takes the checked path.
    const double safe = std::isfinite(sum) ? DBL_MAX / (4 * (1 + sum)) : 0.0;
    taps_ = std::move(padded);
    buffer_ = std::move(buffer);
    span_ = span;
    stride_ = stride;
    tap_count_ = tap_count;
    window_ = window;
    pos_ = window - 1;
    safe_input_ = safe;
    tap_sum_ = sum;
    if (history)
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (!tame(history[i])) wild_left_ = window;
    serial_ = next_serial();
    setup_ = 1;
    return kStatusOk;
}

std::vector<double> FirState::taps() const {
    return std::vector<double>(taps_.rbegin(), taps_.rbegin() + tap_count_);
}

void FirState::shift_copies(int end) {
    const double* x = copy(0);
    for (int s = 1; s < kShifts; ++s) {
        // Index i of copy 0 goes to i - s of copy s; the first s have no place there.
        const int from = std::max(shifted_, s);
        if (from < end) std::copy(x + from, x + end, copy(s) + (from - s));
    }
    shifted_ = end;
}

// The samples must already be stored, with n at most span_ - pos_. Call it after the outputs are
// computed: the move overwrites the front of the history and makes earlier window pointers stale.
void FirState::take(int n) {
    pos_ += n;
    taken_ += n;
    if (pos_ < span_) return;
    // Move the newest window - 1 samples to the front.
    const int keep = window_ - 1;
    std::copy(copy(0) + (span_ - keep), copy(0) + span_, copy(0));
    pos_ = keep;
    shifted_ = 0;
}

double FirState::step(double x) {
    if (!setup_) return x;
    // Counts the padded window, not the taps: with 13 taps, an infinite sample meets padding zeros
    // for three more outputs after leaving the taps, and the plain dot product would form infinity
    // times zero there.
    if (!tame(x)) wild_left_ = window_;
    copy(0)[pos_] = x;
    const double* w = window_of(pos_);
    double y;
    if (wild_left_ > 0) {
        y = dot_checked(taps_.data(), w, window_, window_ - tap_count_);
        --wild_left_;
    } else {
        y = dot(taps_.data(), w, window_);
    }
    take(1);
    return y;
}

double FirState::output_bound(double input_bound) const {
    if (!setup_) return input_bound;
    // The negated test makes a NaN bound give infinity.
    if (wild_left_ > 0 || !(input_bound <= safe_input_)) return HUGE_VAL;
    // The dot product's rounding adds far less than one part in 2^40.
    return tap_sum_ * input_bound * (1 + 0x1p-40);
}

void fir_block(FirState* state, const double* in, double* out, int n) {
    on_code_path([&] {
        state->run(
            n, [in](int i) { return in[i]; }, [out](int i, double y) { out[i] = y; });
    });
}

} // namespace ecgdsp
