// The vector body of the FIR dot product, for inlining into loops that are
// compiled for a chosen instruction set. Same tree as dot() (dsp/dot.hpp):
// term k in lane k mod 8, lanes combined ((l0+l4)+(l2+l6))+((l1+l5)+(l3+l7)).
#pragma once

#include <cstring>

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

// Four consecutive windows sharing each load of the taps; n a multiple of 8.
inline void dot8x4(const double* h, const double* x, int n, double* out) {
    v4d l0 = {0, 0, 0, 0}, h0 = l0, l1 = l0, h1 = l0, l2 = l0, h2 = l0, l3 = l0, h3 = l0;
    for (int k = 0; k < n; k += 8) {
        const v4d a = load(h + k), b = load(h + k + 4);
        l0 += a * load(x + k);
        h0 += b * load(x + k + 4);
        l1 += a * load(x + k + 1);
        h1 += b * load(x + k + 5);
        l2 += a * load(x + k + 2);
        h2 += b * load(x + k + 6);
        l3 += a * load(x + k + 3);
        h3 += b * load(x + k + 7);
    }
    out[0] = combine(l0, h0);
    out[1] = combine(l1, h1);
    out[2] = combine(l2, h2);
    out[3] = combine(l3, h3);
}

// Outputs per pass of the block kernel over the taps.
constexpr int kBlock = 4;

// kBlock consecutive windows: out[i] = dot8(h, x + i, n); n a multiple of 8.
inline void dot_block(const double* h, const double* x, int n, double* out) { dot8x4(h, x, n, out); }

} // namespace ecgdsp::kernel

#pragma GCC diagnostic pop
