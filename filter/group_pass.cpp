#include "filter/group_pass.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dsp/code_path.hpp"
#include "dsp/sample.hpp"
#include "filter/baseline_lanes.hpp"

// The vector helpers are inlined; no vector crosses a file boundary, so the
// ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ecgdsp {

namespace {

using v4d = kernel::v4d;
using v4i = BaselineLanes::v4i;
constexpr int kLanes = BaselineLanes::kLanes;
// Frames per round. The outputs of a round are formed four channels side by
// side into the round's lanes; the stages run over the previous round's
// lanes meanwhile, one frame at a time between the kernel's passes over the
// taps, so that their chain overlaps the kernel's work.
constexpr int kRound = 8 * kernel::kSideRound;

// The group's samples of frame k.
struct Frames {
    short* first;  // the group's first channel in frame 0
    std::ptrdiff_t ch;
    short* operator[](std::ptrdiff_t k) const { return first + k * ch; }
};

// The stages of the group over the frames of one round, frame by frame.
template <bool kAll, typename Path>
class StageRun {
public:
    StageRun(Path path, const BaselineLanes& stages, Frames at, int n, int delay)
        : path_(path), stages_(stages), at_(at), n_(n), delay_(delay) {}

    // The round of m frames from frame f0 whose outputs are in lanes.
    void start(const double* lanes, int f0, int m) {
        lanes_ = lanes;
        f0_ = f0;
        m_ = m;
        i_ = 0;
    }
    // The next frame of the round, if any.
    void operator()() {
        if (i_ < m_) frame();
    }
    void finish() {
        while (i_ < m_) frame();
    }
    // The last delay frames (every frame, when there are no more) repeat the
    // last sample.
    void fill_tail(int frames) {
        for (int k = std::max(0, frames - delay_); k < frames; ++k) store(at_[k]);
    }

private:
    void frame() {
        #pragma GCC unroll 2
        for (int h = 0; h < BaselineLanes::kVectors; ++h) {
            const v4d y = kernel::load(lanes_ + i_ * kLanes + 4 * h);
            const v4d c = BaselineLanes::clamped(path_, stages_.output(h, y));
            s_[h] = BaselineLanes::samples(c);
            stages_.update(h, BaselineLanes::values(path_, c));
        }
        // With the delay taken out; this round's inputs have been read, so
        // frame k - delay is free.
        const int k = f0_ + i_ - delay_;
        if (k >= 0) store(at_[k]);
        ++i_;
    }
    void store(short* frame) const {
        if constexpr (kAll) {
            BaselineLanes::store_frame(s_, frame);
        } else {
            for (int q = 0; q < n_; ++q) frame[q] = static_cast<short>(s_[q / 4][q % 4]);
        }
    }

    Path path_;
    BaselineLanes stages_;
    Frames at_;
    int n_, delay_;
    const double* lanes_ = nullptr;
    int f0_ = 0, m_ = 0, i_ = 0;
    v4i s_[BaselineLanes::kVectors] = {};
};

// The round's inputs of four channels (from channel q0 of the group; lanes
// beyond the group's n channels zero) behind the w - 1 inputs before them.
void read_inputs(double* x, Frames at, int q0, int n, int f0, int m, int w) {
    const int k = std::min(4, n - q0);
    for (int i = 0; i < m; ++i) {
        const short* frame = at[f0 + i] + q0;
        double* v = x + 4 * (w - 1 + i);
        for (int q = 0; q < 4; ++q) v[q] = q < k ? frame[q] : 0.0;
    }
}

template <bool kAll, typename Path>
void pass(Path path, const std::vector<double>& taps, int pad, Frames at, ChannelGroup group,
          int frames, int delay, const double* zero, double divisor, double* windows, double* lanes) {
    const int n = group.n;
    const int w = static_cast<int>(taps.size());
    const double none[kLanes] = {};
    StageRun<kAll, Path> stages(path, BaselineLanes(n, zero + group.first, none, none, divisor), at, n,
                                delay);
    const std::size_t room = 4 * static_cast<std::size_t>(w - 1 + kRound);
    // Every filter starts with a zero history.
    if (w > 0) std::fill(windows, windows + 2 * room, 0.0);
    // Two rounds' lanes, used in turn; lanes without a channel stay zero.
    std::fill(lanes, lanes + 2 * kRound * kLanes, 0.0);
    for (int f0 = 0, r = 0; f0 < frames; f0 += kRound, ++r) {
        const int m = std::min(kRound, frames - f0);
        double* round = lanes + (r % 2) * kRound * kLanes;
        for (int q0 = 0; q0 < n; q0 += 4) {
            if (w > 0) {
                double* x = windows + (q0 / 4) * room;
                read_inputs(x, at, q0, n, f0, m, w);
                auto emit = [&](int i, const v4d& y) { std::memcpy(round + i * kLanes + q0, &y, sizeof y); };
                kernel::side_run(taps.data(), x, w, pad, m, emit, stages);
                // The newest w - 1 inputs stay for the next round.
                std::memmove(x, x + 4 * static_cast<std::size_t>(m), sizeof(double) * 4 * (w - 1));
            } else {
                for (int q = q0; q < std::min(n, q0 + 4); ++q)
                    for (int i = 0; i < m; ++i) round[i * kLanes + q] = at[f0 + i][q];
            }
        }
        stages.finish();  // the previous round
        stages.start(round, f0, m);
    }
    stages.finish();
    stages.fill_tail(frames);
}

} // namespace

GroupPass::GroupPass(const FirState* fir)
    : taps_(fir ? fir->window_taps() : std::vector<double>()),
      pad_(fir ? static_cast<int>(taps_.size()) - fir->tap_count() : 0),
      windows_(taps_.empty() ? 0 : 2 * 4 * (taps_.size() - 1 + kRound)),
      lanes_(static_cast<std::size_t>(2 * kRound) * kLanes) {}

void GroupPass::run(short* ecg, int ch, ChannelGroup group, int frames, int delay, const double* zero,
                    double divisor) {
    if (frames <= 0 || group.n <= 0) return;
    const Frames at{ecg + group.first, ch};
    on_code_path_tagged([&](auto path) {
        if (group.n == kLanes)
            pass<true>(path, taps_, pad_, at, group, frames, delay, zero, divisor, windows_.data(),
                       lanes_.data());
        else
            pass<false>(path, taps_, pad_, at, group, frames, delay, zero, divisor, windows_.data(),
                        lanes_.data());
    });
}

} // namespace ecgdsp
