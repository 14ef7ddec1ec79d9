// Eight FIR filters of the same taps side by side, whose windows stay
// interleaved from call to call.
//
// Beside the eight filters' own histories the group keeps one history of
// frames of eight samples (filter q's sample in lane q), so that a run
// needs no transposition of the windows before its kernel. The kernel is
// the four-filter one (dsp/fir_lanes.hpp) with a frame of two vectors:
// lane l of the summation tree (the taps l, l + 8, ...) is formed for a
// block of frames at once, one broadcast tap shared by all, and the lanes
// combined as combine() does, elementwise; each filter's output is thus
// bit for bit its one-window dot product.
//
// What the group takes goes into its own history alone: the filters' stay
// behind until catch_up writes the newest window into them, which a caller
// does before it runs the filters by any other path. What they take through
// such a path (a step, a run of one filter, a checked call) makes the group
// rebuild its history from theirs at the next take, and a filter set up
// anew is no longer one of the group's.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/aligned.hpp"
#include "dsp/dot_kernel.hpp"
#include "dsp/fir.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ecgdsp {

class FirGroup {
public:
    static constexpr int kFilters = 8;
    // Frames a take may hold at most.
    static constexpr int kMaxTake = 1024;

    // Binds the group to the eight filters at firs, which must be set up
    // with the same taps; false, and the group stays unusable, where they
    // are not. Allocates the interleaved history (raises bad_alloc).
    bool set_up(const FirState* firs);
    bool is_set_up() const { return window_ > 0; }

    // Takes n frames (1 to kMaxTake) into the group's history, the filters
    // at firs staying behind by them (see catch_up): src(i, v) stores the
    // eight inputs of frame i at v, none beyond input_bound in magnitude.
    // Only for the filters the group was set up with, with no huge or
    // non-finite value in their windows and inputs that cannot overflow:
    // otherwise nothing happens and the result is false.
    template <typename Source>
    bool take(const FirState* firs, int n, Source src, double input_bound);

    // Brings the filters up to date with what the group took: their
    // histories then end with the group's newest window - 1 frames, and
    // their counts include the frames taken. Does nothing where they are.
    void catch_up(FirState* firs);

    // The outputs of the kF frames from frame i of the last take, as
    // vectors of four: sink(at, y) with y the outputs at, ..., at + 3 of
    // the take's outputs laid out frame by frame (eight per frame).
    // between() is called before each of the kernel's passes over the taps,
    // for a caller's chain of dependent work (kernel::dot_block).
    template <int kF, typename Sink, typename Between>
    void block(int i, Sink& sink, Between& between) const {
        const double* x = x_.data() + kFilters * static_cast<std::ptrdiff_t>(first_ + i);
        kernel::dot_block<2 * kF, kFilters>(
            taps_.data(), [x](int l) { return x + kFilters * l; }, window_, pad_,
            [&](int b, const kernel::v4d& y) { sink(kFilters * i + b, y); }, between);
    }

private:
    // Rebuilds the history from the filters' newest window - 1 samples.
    void rebuild(const FirState* firs);

    std::vector<double> taps_;  // the filters' window taps
    int window_ = 0;
    int pad_ = 0;               // zero taps in front
    int span_ = 0;              // frames of the history before it is moved to the front
    int pos_ = 0;               // index of the next frame
    int first_ = 0;             // index of the first window of the last take
    std::uint32_t serial_[kFilters] = {};
    std::int64_t taken_[kFilters] = {};  // each filter's count when the history was last in step
    std::int64_t lag_ = 0;               // frames taken that the filters have not got
    std::vector<double, AlignedAllocator<double>> x_;
};

template <typename Source>
bool FirGroup::take(const FirState* firs, int n, Source src, double input_bound) {
    if (!is_set_up() || n < 1 || n > kMaxTake) return false;
    bool in_step = true;
    for (int q = 0; q < kFilters; ++q) {
        const FirState& f = firs[q];
        if (f.serial_ != serial_[q] || f.wild_left_ != 0 || !(input_bound <= f.safe_input_)) return false;
        in_step = in_step && f.taken_ == taken_[q];
    }
    // Filters that moved on while the group was ahead have missed frames:
    // their callers catch up first, so this does not happen.
    if (!in_step && lag_ > 0) return false;
    if (!in_step) rebuild(firs);
    if (pos_ + n > span_) {
        // Move the newest window - 1 frames to the front.
        const int keep = window_ - 1;
        std::memmove(x_.data(), x_.data() + kFilters * static_cast<std::ptrdiff_t>(pos_ - keep),
                     sizeof(double) * kFilters * static_cast<std::size_t>(keep));
        pos_ = keep;
    }
    first_ = pos_ - (window_ - 1);
    double* frames = x_.data() + kFilters * static_cast<std::ptrdiff_t>(pos_);
    for (int i = 0; i < n; ++i) src(i, frames + kFilters * i);
    pos_ += n;
    lag_ += n;
    return true;
}

} // namespace ecgdsp

#pragma GCC diagnostic pop
