#include "filter/baseline_pass.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/code_path.hpp"
#include "dsp/dot_kernel.hpp"

namespace ecgdsp {

bool baseline_pass_is_exact(const FirState* fir, const BaselineChannel& ch) {
    if (!(ch.divisor >= 1.0 && ch.divisor <= 0x1p1000)) return false;  // also NaN
    if (!(std::fabs(ch.zero) <= 0x1p40)) return false;
    if (!(std::fabs(ch.baseline) <= 0x1p40) || ch.baseline != 0 || ch.delta != 0) return false;
    // 16-bit inputs never reach the FIR's checked path, and its outputs stay
    // below 2^47 while the taps sum to less than 2^32 in magnitude.
    if (fir && fir->setup && !(fir->wildLeft == 0 && fir->safeInput >= 0x1p990)) return false;
    return true;
}

namespace {

template <bool kLowPass, bool kZeroIsZero>
__attribute__((always_inline)) inline void pass_body(FirState* f, short* first,
                                                     std::ptrdiff_t stride, int frames,
                                                     BaselineChannel& ch) {
    double b = ch.baseline, d = ch.delta;
    const double z = ch.zero, k_div = ch.divisor;
    auto stage = [&](int k, double y) {
        double v = y - 20.0 * b;
        v = v < -32768.0 ? -32768.0 : (v > 32767.0 ? 32767.0 : v);  // saturate, then truncate
        const int s = static_cast<int>(v);
        first[k * stride] = static_cast<short>(s);
        const double sd = s;
        d = (kZeroIsZero ? sd : sd - z) - b;  // s - 0 == s exactly
        b = d / k_div + b;
    };
    if (!kLowPass) {
        for (int k = 0; k < frames; ++k) stage(k, first[k * stride]);
    } else {
        const int window = f->window;
        int i = 0;
        while (i < frames) {
            const int run = std::min(frames - i, static_cast<int>(f->buffer.size()) - f->pos);
            double* in = f->buffer.data() + f->pos;
            for (int j = 0; j < run; ++j) in[j] = first[(i + j) * stride];
            const double* w = in - (window - 1);
            const double* h = f->taps.data();
            for (int j = 0; j < run; ++j) stage(i + j, kernel::dot8(h, w + j, window));
            f->pos += run;
            fir_detail::wrap_history(f);
            i += run;
        }
    }
    ch.baseline = b;
    ch.delta = d;
}

} // namespace

void baseline_pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames,
                   BaselineChannel& ch) {
    const bool low_pass = fir != nullptr && fir->setup;
    const bool zero_is_zero = ch.zero == 0;
    on_code_path([&] {
        if (low_pass && zero_is_zero)
            pass_body<true, true>(fir, first, stride, frames, ch);
        else if (low_pass)
            pass_body<true, false>(fir, first, stride, frames, ch);
        else if (zero_is_zero)
            pass_body<false, true>(fir, first, stride, frames, ch);
        else
            pass_body<false, false>(fir, first, stride, frames, ch);
    });
}

} // namespace ecgdsp
