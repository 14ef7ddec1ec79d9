#include "filter/group_pass.hpp"

#include <algorithm>
#include <cstddef>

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
// Frames per round. Each channel's FIR outputs of a round are formed by the
// block kernel into the round's lanes; the stages run over the previous
// round's lanes meanwhile, one frame at a time between the kernel's passes
// over the taps, so that their chain overlaps the kernel's work.
constexpr int kRound = 8 * kernel::kBlock;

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
    void step() {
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
        // With the delay taken out; the FIR has taken this round's inputs,
        // so frame k - delay is free.
        const int k = f0_ + i_ - delay_;
        if (k >= 0) store(at_[k]);
        ++i_;
    }
    void store(short* frame) const {
        const int n = kAll ? kLanes : n_;
        #pragma GCC unroll 8
        for (int q = 0; q < n; ++q) frame[q] = static_cast<short>(s_[q / 4][q % 4]);
    }

    Path path_;
    BaselineLanes stages_;
    Frames at_;
    int n_, delay_;
    const double* lanes_ = nullptr;
    int f0_ = 0, m_ = 0, i_ = 0;
    v4i s_[BaselineLanes::kVectors] = {};
};

// Takes a channel's outputs into its lane of the round's frames, and runs
// the stages of the previous round while the kernel works.
template <typename Stages>
struct LaneSink : LaneOutputs {
    Stages* stages;
    void idle() const { stages->step(); }
};

template <bool kAll, typename Path>
void pass(Path path, FirState* firs, Frames at, ChannelGroup group, int frames, int delay,
          const double* zero, double divisor, double* lanes) {
    const int n = group.n;
    const double none[kLanes] = {};
    StageRun<kAll, Path> stages(path, BaselineLanes(n, zero + group.first, none, none, divisor), at, n,
                                delay);
    // Two rounds' lanes, used in turn; lanes without a channel stay zero.
    std::fill(lanes, lanes + 2 * kRound * kLanes, 0.0);
    for (int f0 = 0, r = 0; f0 < frames; f0 += kRound, ++r) {
        const int m = std::min(kRound, frames - f0);
        double* round = lanes + (r % 2) * kRound * kLanes;
        for (int q = 0; q < n; ++q) {
            const StridedSamples in{at[f0] + q, at.ch};
            if (firs)
                firs[group.first + q].run(m, in, LaneSink<decltype(stages)>{{round, q}, &stages},
                                          kSampleBound);
            else
                for (int i = 0; i < m; ++i) round[i * kLanes + q] = in(i);
        }
        stages.finish();  // the previous round
        stages.start(round, f0, m);
    }
    stages.finish();
    stages.fill_tail(frames);
}

} // namespace

GroupPass::GroupPass() : lanes_(static_cast<std::size_t>(2 * kRound) * kLanes) {}

void GroupPass::run(FirState* firs, short* ecg, int ch, ChannelGroup group, int frames, int delay,
                    const double* zero, double divisor) {
    if (frames <= 0 || group.n <= 0) return;
    const Frames at{ecg + group.first, ch};
    on_code_path_tagged([&](auto path) {
        if (group.n == kLanes)
            pass<true>(path, firs, at, group, frames, delay, zero, divisor, lanes_.data());
        else
            pass<false>(path, firs, at, group, frames, delay, zero, divisor, lanes_.data());
    });
}

} // namespace ecgdsp
