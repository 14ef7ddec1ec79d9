// The vector body of the FIR dot product, for inlining into loops that are
// compiled for a chosen instruction set. Same tree as dot() (dsp/dot.hpp):
// term k in lane k mod 8, lanes combined ((l0+l4)+(l2+l6))+((l1+l5)+(l3+l7)).
#pragma once

#include <cstring>

#include "dsp/dot.hpp"

// These helpers pass 256-bit vectors to each other; they are always inlined
// and no such vector crosses a file boundary, so the ABI note does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ecgdsp::kernel {

typedef double v4d __attribute__((vector_size(32)));

inline v4d load(const double* p) {
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lanes 0-3 in lo, 4-7 in hi.
inline double combine(v4d lo, v4d hi) {
    const v4d s = lo + hi;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// n a multiple of 8.
inline double dot8(const double* h, const double* x, int n) {
    v4d lo = {0, 0, 0, 0}, hi = lo;
    for (int k = 0; k < n; k += 8) {
        lo += load(h + k) * load(x + k);
        hi += load(h + k + 4) * load(x + k + 4);
    }
    return combine(lo, hi);
}

// Register blocking of the block kernel. Window w's lane sums are
//   lo_w = sum over g of h[8g .. 8g+3] * x[w+8g .. w+8g+3],
//   hi_w = sum over g of h[8g+4 .. 8g+7] * x[w+8g+4 .. w+8g+7],
// in order of g, combined as dot8 does. Windows w, w+4, w+8, ... need the
// same vectors of x, shifted by one per window: X(j) = x[w+4j .. w+4j+3]
// serves lo of window w+4m at group g for j = 2g+m and hi for j = 2g+m+1. So
// kResidue windows four apart take their x from kResidue + 1 vectors held in
// registers, two new loads per group, and each window's sums are formed in
// exactly dot8's order.
constexpr int kResidue = 4;
// Outputs of one block: the four residues of kResidue windows each.
constexpr int kBlock = 4 * kResidue;
static_assert(kBlock == kDotBlock, "dsp/dot.hpp publishes the block size");

// out[4m] = dot8(h, x + 4m, n) for m < kResidue; n a multiple of 8.
inline void dot8_residue(const double* h, const double* x, int n, double* out) {
    v4d lo[kResidue], hi[kResidue], xs[kResidue + 1];
    #pragma GCC unroll 8
    for (int m = 0; m < kResidue; ++m) lo[m] = hi[m] = v4d{0, 0, 0, 0};
    #pragma GCC unroll 8
    for (int j = 0; j + 1 < kResidue; ++j) xs[j] = load(x + 4 * j);
    for (int k = 0; k < n; k += 8) {
        const v4d a = load(h + k), b = load(h + k + 4);
        xs[kResidue - 1] = load(x + k + 4 * (kResidue - 1));
        xs[kResidue] = load(x + k + 4 * kResidue);
        #pragma GCC unroll 8
        for (int m = 0; m < kResidue; ++m) {
            lo[m] += a * xs[m];
            hi[m] += b * xs[m + 1];
        }
        #pragma GCC unroll 8
        for (int j = 0; j + 1 < kResidue; ++j) xs[j] = xs[j + 2];
    }
    #pragma GCC unroll 8
    for (int m = 0; m < kResidue; ++m) out[4 * m] = combine(lo[m], hi[m]);
}

// kBlock consecutive windows: out[i] = dot8(h, x + i, n); n a multiple of 8.
inline void dot_block(const double* h, const double* x, int n, double* out) {
    #pragma GCC unroll 8
    for (int r = 0; r < 4; ++r) dot8_residue(h, x + r, n, out + r);
}

} // namespace ecgdsp::kernel

#pragma GCC diagnostic pop
