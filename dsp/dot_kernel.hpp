// The vector body of the FIR dot product, for inlining into loops that are
// compiled for a chosen instruction set. Same tree as dot() (dsp/dot.hpp):
// term k in lane k mod 8, lanes combined ((l0+l4)+(l2+l6))+((l1+l5)+(l3+l7)).
#pragma once

#include <cstring>
#include <type_traits>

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

// The 4 x 4 transpose: c[j][i] = r[i][j].
inline void transpose4(const v4d (&r)[4], v4d (&c)[4]) {
    const v4d e01 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
    const v4d o01 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
    const v4d e23 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
    const v4d o23 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
    c[0] = __builtin_shufflevector(e01, e23, 0, 1, 4, 5);
    c[1] = __builtin_shufflevector(o01, o23, 0, 1, 4, 5);
    c[2] = __builtin_shufflevector(e01, e23, 2, 3, 6, 7);
    c[3] = __builtin_shufflevector(o01, o23, 2, 3, 6, 7);
}

// Outputs i to i + 3 to emit: as one vector where emit takes one (a sink
// that stores four at once), else one at a time.
template <typename Emit>
inline void emit4(Emit& emit, int i, const v4d& y) {
    if constexpr (std::is_invocable_v<Emit&, int, const v4d&>) {
        emit(i, y);
    } else {
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) emit(i + q, y[q]);
    }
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

// kWindows consecutive windows, each exactly as dot8 forms it: emit(i,
// dot8(h, x + i, n)) for i in order. The windows' chains of dependent sums
// run side by side, so a few outputs cost little more than one.
template <int kWindows, typename Emit>
inline void dot8_group(const double* h, const double* x, int n, Emit&& emit) {
    v4d lo[kWindows], hi[kWindows];
    #pragma GCC unroll 8
    for (int i = 0; i < kWindows; ++i) lo[i] = hi[i] = v4d{0, 0, 0, 0};
    for (int k = 0; k < n; k += 8) {
        const v4d h0 = load(h + k), h1 = load(h + k + 4);
        #pragma GCC unroll 8
        for (int i = 0; i < kWindows; ++i) {
            lo[i] += h0 * load(x + i + k);
            hi[i] += h1 * load(x + i + k + 4);
        }
    }
    #pragma GCC unroll 8
    for (int i = 0; i < kWindows; ++i) emit(i, combine(lo[i], hi[i]));
}

// Register blocking of the block kernel, lanes across windows. Lane l of
// window i is sum over g of h[8g+l] * x[i+8g+l], in order of g; the lane
// sums of kVectors * 4 consecutive windows are formed as vectors over the
// windows, one lane at a time: acc_j += h[k] * x[4j+k .. 4j+k+3] for
// k = l, l+8, ... (one broadcast tap shared by every window of the block),
// each window's lane taking exactly dot8's products in dot8's order. The
// lanes of a window are then combined as combine() does, elementwise.
// Fourteen vectors of sums fill the registers with the tap and a product.
constexpr int kVectors = 14;
// Outputs of one block.
constexpr int kBlock = 4 * kVectors;
static_assert(kBlock == kDotBlock, "dsp/dot.hpp publishes the block size");
// Outputs of a group of dot8_group for what remains of a run.
constexpr int kGroup = 4;

// kSums * 4 consecutive windows (kBlock unless given): emit(i, dot8(h,
// x + i, n)) for i in order; n a multiple of 8. The outputs go straight from
// registers to emit. The samples come through lanes: lanes(l) + m is
// x + l + m for every m the kernel reads (m = 8g + 4j + q), which lets a
// caller give each lane a copy of x on which its loads are aligned.
//
// The first skip taps (fewer than eight) may be zeros that only pad the
// filter, with every x finite: their products are then zeros, and a lane
// that starts at +0 is left unchanged by adding a zero, so those lanes start
// at their second term.
//
// between() is called before each of the eight lanes' passes over the taps,
// where the registers are free: a caller's short chain of dependent
// operations placed there overlaps the pass's independent work.
//
// kStride: the samples of one window lie kStride values apart (lanes(l) + m
// * kStride for the m above), so that four interleaved signals' windows go
// through the same blocking, one signal per vector lane (dsp/fir_lanes.hpp).
template <int kSums = kVectors, int kStride = 1, typename Lanes, typename Emit, typename Between>
inline void dot_block(const double* h, Lanes&& lanes, int n, int skip, Emit&& emit,
                      Between&& between) {
    v4d lane[kDotLanes][kSums];
    #pragma GCC unroll 1
    for (int l = 0; l < kDotLanes; ++l) {
        between();
        v4d acc[kSums];
        #pragma GCC unroll 16
        for (int j = 0; j < kSums; ++j) acc[j] = v4d{0, 0, 0, 0};
        const double* xl = lanes(l);  // + (k - l) * kStride: x + k * kStride for the taps k of lane l
        #pragma GCC unroll 2
        for (int k = l < skip ? l + kDotLanes : l; k < n; k += kDotLanes) {
            const v4d t = {h[k], h[k], h[k], h[k]};
            // Hidden from the optimiser: it would otherwise carry the
            // overlapping vectors of x from one tap to the next in registers
            // and spill the sums for want of them.
            const double* xk = xl + kStride * (k - l);
            __asm__("" : "+r"(xk));
            #pragma GCC unroll 16
            for (int j = 0; j < kSums; ++j) acc[j] += t * load(xk + 4 * j);
        }
        #pragma GCC unroll 16
        for (int j = 0; j < kSums; ++j) lane[l][j] = acc[j];
    }
    #pragma GCC unroll 16
    for (int j = 0; j < kSums; ++j) {
        const v4d y = ((lane[0][j] + lane[4][j]) + (lane[2][j] + lane[6][j])) +
                      ((lane[1][j] + lane[5][j]) + (lane[3][j] + lane[7][j]));
        emit4(emit, 4 * j, y);
    }
}

template <int kSums = kVectors, typename Lanes, typename Emit>
inline void dot_block(const double* h, Lanes&& lanes, int n, int skip, Emit&& emit) {
    dot_block<kSums>(h, lanes, n, skip, emit, [] {});
}

// Whether every x[i], i < n, lies in [-bound, bound] (false where one is NaN).
inline bool all_within(const double* x, int n, double bound) {
    typedef long long v4l __attribute__((vector_size(32)));
    const v4d hi = v4d{0, 0, 0, 0} + bound, lo = -hi;
    v4l ok = {-1, -1, -1, -1};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const v4d v = load(x + i);
        ok &= (v <= hi) & (v >= lo);
    }
    bool all = (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
    for (; i < n; ++i) all = all && x[i] <= bound && x[i] >= -bound;
    return all;
}

} // namespace ecgdsp::kernel

#pragma GCC diagnostic pop
