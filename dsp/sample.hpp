// Conversion of a computed value back into a 16-bit sample.
#pragma once

#include <cstddef>
#include <cstring>

#include "dsp/checked_math.hpp"
#include "dsp/dot_kernel.hpp"

namespace ecgdsp {

// The 16-bit sample range, and the bound on a sample's magnitude.
constexpr double kSampleMin = -32768.0;
constexpr double kSampleMax = 32767.0;
constexpr double kSampleBound = 32768.0;  // |s| <= kSampleBound for every sample s

// v saturated to the sample range; branch-free, so that loops over it
// vectorise. A NaN stays NaN.
inline double clamp_to_sample_range(double v) {
    return v < kSampleMin ? kSampleMin : (v > kSampleMax ? kSampleMax : v);
}

// Truncates toward zero and saturates to the 16-bit range, so that a value
// beyond full scale keeps its sign (40000 -> 32767, -3.7 -> -3). A NaN or a
// value outside the signed 64-bit range is an invalid operation.
//
// Only 32-bit conversions are used: on 32-bit x86 a 64-bit one would go
// through the x87 unit and its control word.
inline short to_sample(double v) {
    if (v > kSampleMin - 1 && v < kSampleMax + 1) return static_cast<short>(static_cast<int>(v));
    if (!checked::fits_int64(v)) checked::invalid();
    return v > 0 ? 32767 : -32768;
}

// The same for a value known to be a number within the signed 64-bit range:
// saturate, then truncate, without branches.
inline short to_sample_in_range(double v) {
    return static_cast<short>(static_cast<int>(clamp_to_sample_range(v)));
}

namespace kernel {

// to_sample of four values, stored at out[0], out[stride], ...: converted
// together where all four lie within the 16-bit range (the usual case), one
// at a time otherwise.
inline void store_samples(const v4d& v, short* out, std::ptrdiff_t stride) {
    typedef long long v4l __attribute__((vector_size(32)));
    typedef int v4i __attribute__((vector_size(16)));
    const v4l in = (v > kSampleMin - 1) & (v < kSampleMax + 1);
    if ((in[0] & in[1] & in[2] & in[3]) != 0) {
        const v4i s = __builtin_convertvector(v, v4i);  // truncation toward zero
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) out[q * stride] = static_cast<short>(s[q]);
        return;
    }
    for (int q = 0; q < 4; ++q) out[q * stride] = to_sample(v[q]);
}

// n samples p[0], p[stride], ... as doubles into out, four converted at once.
inline void read_samples(const short* p, std::ptrdiff_t stride, double* out, int n) {
    typedef int v4i __attribute__((vector_size(16)));
    int j = 0;
    for (; j + 4 <= n; j += 4, p += 4 * stride) {
        const v4i s = {p[0], p[stride], p[2 * stride], p[3 * stride]};
        const v4d v = __builtin_convertvector(s, v4d);
        std::memcpy(out + j, &v, sizeof v);
    }
    for (; j < n; ++j, p += stride) out[j] = *p;
}

} // namespace kernel

// The samples first[k * stride] of one channel as a FIR source: one at a
// time or a run at once.
struct StridedSamples {
    const short* first;
    std::ptrdiff_t stride;
    double operator()(int k) const { return first[k * stride]; }
    void fill(double* out, int from, int n) const {
        kernel::read_samples(first + from * stride, stride, out, n);
    }
};

} // namespace ecgdsp
