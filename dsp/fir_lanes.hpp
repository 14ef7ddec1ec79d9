// Four FIR filters of the same taps side by side, inlined into its callers.
//
// The four filters' windows are laid out interleaved, frame by frame (one
// vector of four samples per time index), and the block kernel's register
// blocking runs over frames instead of windows: lane l of the summation
// tree (the taps k = l, l + 8, ...) is formed for kFrames consecutive
// frames at once, one broadcast tap shared by all of them, each vector of
// sums holding the four filters' lane; the lanes are then combined as
// combine() does, elementwise. Each filter's output is thus formed in
// exactly the order of the one-window dot product (dsp/dot_kernel.hpp).
#pragma once

#include <algorithm>
#include <cstring>

#include "dsp/dot_kernel.hpp"
#include "dsp/fir.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ecgdsp {

namespace kernel {

// Frames of one pass of the side-by-side kernel over the taps.
constexpr int kSideFrames = 12;
// Frames of one round: the interleaved windows of a round are built in
// working storage of kSideRoom time indices.
// The storage is on the stack of the caller's thread (12 KB): windows of up
// to 321 taps (a 0.64 s filter at 500 samples per second) go side by side,
// longer ones channel by channel.
constexpr int kSideRound = 64;
constexpr int kSideRoom = 384;

// Outputs of kF consecutive frames from frame i: x holds four interleaved
// samples per time index, the window of frame i starting at index i; h the
// n taps of the window (zeros first, then the taps reversed), the first
// skip of them zeros that only pad. The block kernel with the four signals
// in the lanes: frame i + f's window is its vector of sums f.
template <int kF, typename Sink, typename Between>
inline void side_block(const double* h, const double* x, int n, int skip, int i, Sink& sink,
                       Between& between) {
    dot_block<kF, 4>(
        h, [&](int l) { return x + 4 * (i + l); }, n, skip,
        [&](int b, const v4d& y) { sink(i + b / 4, y); }, between);
}

// Outputs of frames 0 to m - 1 over x as side_block reads it.
template <typename Sink, typename Between>
inline void side_run(const double* h, const double* x, int n, int skip, int m, Sink& sink,
                     Between& between) {
    int i = 0;
    for (; i + kSideFrames <= m; i += kSideFrames) side_block<kSideFrames>(h, x, n, skip, i, sink, between);
    for (; i + 4 <= m; i += 4) side_block<4>(h, x, n, skip, i, sink, between);
    for (; i < m; ++i) side_block<1>(h, x, n, skip, i, sink, between);
}

} // namespace kernel

template <typename Source, typename Sink, typename Between>
bool FirState::run_side_by_side(FirState* const (&firs)[4], int n, Source src, Sink sink,
                                double input_bound, Between between) {
    const FirState& a = *firs[0];
    const int w = a.window_;
    if (!a.setup_ || w - 1 + kernel::kSideRound > kernel::kSideRoom) return false;
    for (const FirState* f : firs)
        if (!f->setup_ || f->wild_left_ != 0 || !(input_bound <= f->safe_input_) || f->window_ != w ||
            f->pos_ != a.pos_ || f->tap_count_ != a.tap_count_ ||
            std::memcmp(f->taps_.data(), a.taps_.data(), sizeof(double) * static_cast<std::size_t>(w)) != 0)
            return false;
    const int pad = w - a.tap_count_;
    alignas(32) double x[4 * kernel::kSideRoom];
    for (int i0 = 0; i0 < n; i0 += kernel::kSideRound) {
        const int m = std::min(kernel::kSideRound, n - i0);
        // The windows: each filter's w - 1 newest samples (four by four,
        // transposed), then the round's inputs, which also go into each
        // filter's history.
        const double* hist[4];
        for (int q = 0; q < 4; ++q) hist[q] = firs[q]->copy(0) + firs[q]->pos_ - (w - 1);
        int t = 0;
        for (; t + 4 <= w - 1; t += 4) {
            using kernel::load;
            const kernel::v4d r[4] = {load(hist[0] + t), load(hist[1] + t), load(hist[2] + t),
                                      load(hist[3] + t)};
            kernel::v4d c[4];
            kernel::transpose4(r, c);
            std::memcpy(x + 4 * t, c, sizeof c);
        }
        for (; t < w - 1; ++t)
            for (int q = 0; q < 4; ++q) x[4 * t + q] = hist[q][t];
        for (int done = 0; done < m;) {
            const int len = std::min(m - done, a.span_ - a.pos_);
            double* b[4];
            for (int q = 0; q < 4; ++q) b[q] = firs[q]->copy(0) + firs[q]->pos_;
            for (int j = 0; j < len; ++j) {
                const kernel::v4d v = src(i0 + done + j);
                std::memcpy(x + 4 * (w - 1 + done + j), &v, sizeof v);
                #pragma GCC unroll 4
                for (int q = 0; q < 4; ++q) b[q][j] = v[q];
            }
            for (int q = 0; q < 4; ++q) firs[q]->take(len);
            done += len;
        }
        auto emit = [&](int i, const kernel::v4d& y) { sink(i0 + i, y); };
        kernel::side_run(a.taps_.data(), x, w, pad, m, emit, between);
    }
    return true;
}

} // namespace ecgdsp

#pragma GCC diagnostic pop
