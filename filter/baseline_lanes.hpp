// The baseline stages of up to eight channels side by side, in the plain
// arithmetic: lane q does, for its channel, exactly the operations of
// BaselineStage<PlainArithmetic> (filter/baseline_stage.hpp) in the same
// order, so each lane's results are that stage's bit for bit. Only for
// channels where baseline_is_exact holds. Lanes beyond the channels given
// run on zeros and are never read.
#pragma once

#include <cstring>

#include "dsp/code_path.hpp"
#include "dsp/dot_kernel.hpp"
#include "dsp/sample.hpp"

// Always inlined, no vector crosses a file boundary: the ABI note does not
// apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ecgdsp {

class BaselineLanes {
public:
    static constexpr int kLanes = 8;
    static constexpr int kVectors = kLanes / 4;
    using v4d = kernel::v4d;
    typedef int v4i __attribute__((vector_size(16)));

    // n channels (1 to kLanes) with their zero levels, estimates and last
    // differences; one divisor for all.
    BaselineLanes(int n, const double* zero, const double* baseline, const double* delta,
                  double divisor)
        : n_(n), divisor_(v4d{0, 0, 0, 0} + divisor) {
        for (int h = 0; h < kVectors; ++h)
            for (int q = 0; q < 4; ++q) {
                const int c = 4 * h + q;
                zero_[h][q] = c < n ? zero[c] : 0.0;
                baseline_[h][q] = c < n ? baseline[c] : 0.0;
                delta_[h][q] = c < n ? delta[c] : 0.0;
            }
    }

    void save(double* baseline, double* delta) const {
        for (int c = 0; c < n_; ++c) {
            baseline[c] = baseline_[c / 4][c % 4];
            delta[c] = delta_[c / 4][c % 4];
        }
    }

    const v4d& zero(int h) const { return zero_[h]; }

    // y - 20 B of vector h.
    v4d output(int h, const v4d& y) const { return y - 20.0 * baseline_[h]; }
    // D = (u - z) - B, then B = D / K + B.
    void update(int h, const v4d& u) {
        delta_[h] = (u - zero_[h]) - baseline_[h];
        baseline_[h] = delta_[h] / divisor_ + baseline_[h];
    }

    // Each lane saturated to the sample range as clamp_to_sample_range does
    // (v < min ? min : v, then v > max ? max : v; the lanes hold no NaN). On
    // the AVX path by its maximum and minimum instructions, which form
    // exactly a > b ? a : b and a < b ? a : b. (Those builtins need the
    // AVX instance inlined, which only an optimised GCC build does; an
    // unoptimised or clang build takes the generic form on both paths.)
    template <typename Path>
    static v4d clamped(Path, const v4d& v) {
        const v4d lo = v4d{0, 0, 0, 0} + kSampleMin, hi = v4d{0, 0, 0, 0} + kSampleMax;
#if defined(ECGDSP_X86) && defined(__OPTIMIZE__) && !defined(__clang__)
        if constexpr (Path::path == CodePath::kAvx)
            return __builtin_ia32_minpd256(__builtin_ia32_maxpd256(v, lo), hi);
#endif
        return v < lo ? lo : (v > hi ? hi : v);
    }
    // The samples of clamped lanes: truncated toward zero.
    static v4i samples(const v4d& c) { return __builtin_convertvector(c, v4i); }
    // The kLanes samples of a frame (lane q at q) stored at out as 16-bit
    // samples, by a few vector instructions rather than lane by lane.
    static void store_frame(const v4i (&s)[kVectors], short* out) {
        static_assert(kVectors == 2, "a frame is two vectors of samples");
        typedef short v8s __attribute__((vector_size(16)));
        const v8s frame =
            __builtin_convertvector(__builtin_shufflevector(s[0], s[1], 0, 1, 2, 3, 4, 5, 6, 7), v8s);
        std::memcpy(out, &frame, sizeof frame);
    }
    // The same samples as values (each sample converted back to double). On
    // the AVX path without the round trip through integers: truncation
    // toward zero gives -0 where the integer gives +0, which adding +0 turns
    // into +0.
    template <typename Path>
    static v4d values(Path, const v4d& c) {
#if defined(ECGDSP_X86) && defined(__OPTIMIZE__) && !defined(__clang__)
        if constexpr (Path::path == CodePath::kAvx)
            return __builtin_ia32_roundpd256(c, 0x3 | 0x8) + 0.0;  // toward zero, quiet
#endif
        return __builtin_convertvector(samples(c), v4d);
    }

private:
    int n_;
    v4d divisor_;
    v4d zero_[kVectors];
    v4d baseline_[kVectors];
    v4d delta_[kVectors];
};

// A FIR sink that takes a channel's outputs into lane q of frames of
// BaselineLanes::kLanes values.
struct LaneOutputs {
    double* lanes;
    int q;
    void operator()(int i, double y) const { lanes[i * BaselineLanes::kLanes + q] = y; }
    void operator()(int i, const kernel::v4d& y) const {
        #pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) lanes[(i + r) * BaselineLanes::kLanes + q] = y[r];
    }
};

} // namespace ecgdsp

#pragma GCC diagnostic pop
