// The block form of the FIR filter, inlined into its callers.
#pragma once

#include <algorithm>
#include <type_traits>
#include <utility>

#include "dsp/dot_kernel.hpp"
#include "dsp/fir.hpp"
#include "dsp/sample.hpp"

namespace ecgdsp {

// Whether a source also gives a run of inputs at once: src.fill(out, from, n)
// stores inputs from to from + n - 1 at out.
template <typename Source, typename = void>
constexpr bool kFillsRuns = false;
template <typename Source>
constexpr bool kFillsRuns<Source, std::void_t<decltype(std::declval<Source&>().fill(
                                      static_cast<double*>(nullptr), 0, 0))>> = true;

// Whether a sink has work of its own to overlap with the block kernel's:
// sink.idle(), called between the kernel's passes over the taps.
template <typename Sink, typename = void>
constexpr bool kIdles = false;
template <typename Sink>
constexpr bool kIdles<Sink, std::void_t<decltype(std::declval<Sink&>().idle())>> = true;

template <bool kBlocked, typename Sink>
void FirState::run_tame(int at, int n, Sink& sink) {
    const double* h = taps_.data();
    const int start = pos_ - (window_ - 1);  // index of the first window
    const int pad = window_ - tap_count_;     // zero taps in front
    const double* w = window_of(pos_);
    int j = 0;
    for (; kBlocked && j + kernel::kBlock <= n; j += kernel::kBlock) {
        const int first = at + j;
        // Four outputs at once go to a sink that takes them so.
        kernel::dot_block(
            h, [&](int l) { return lanes_at(start + j, l); }, window_, pad,
            [&](int b, const auto& y) { kernel::emit4(sink, first + b, y); },
            [&] {
                if constexpr (kIdles<Sink>) sink.idle();
            });
    }
    for (; kBlocked && j + kernel::kGroup <= n; j += kernel::kGroup) {
        const int first = at + j;
        kernel::dot8_group<kernel::kGroup>(h, w + j, window_,
                                           [&](int b, double y) { sink(first + b, y); });
    }
    for (; j < n; ++j) sink(at + j, kernel::dot8(h, w + j, window_));
}

template <typename Source, typename Sink>
void FirState::run(int n, Source src, Sink sink) {
    run_with<true>(n, src, sink, HUGE_VAL);
}

template <typename Source, typename Sink>
void FirState::run(int n, Source src, Sink sink, double input_bound) {
    run_with<true>(n, src, sink, input_bound);
}

template <typename Source, typename Sink>
void FirState::run_interleaved(int n, Source src, Sink sink, double input_bound) {
    run_with<false>(n, src, sink, input_bound);
}

template <bool kBlocked, typename Source, typename Sink>
void FirState::run_with(int n, Source& src, Sink& sink, double input_bound) {
    if (!setup_) {
        for (int i = 0; i < n; ++i) sink(i, src(i));
        return;
    }
    int i = 0;
    while (i < n) {
        // Take a run of inputs into the free part of the history buffer.
        const int len = std::min(n - i, span_ - pos_);
        double* b = copy(0) + pos_;
        bool all_tame = wild_left_ == 0;
        if (all_tame && input_bound <= safe_input_) {
            if constexpr (kFillsRuns<Source>)
                src.fill(b, i, len);
            else
                for (int j = 0; j < len; ++j) b[j] = src(i + j);
        } else {
            for (int j = 0; j < len; ++j) b[j] = src(i + j);
            all_tame = all_tame && kernel::all_within(b, len, safe_input_);
        }
        if (all_tame) {
            if (kBlocked) shift_copies(pos_ + len);
            run_tame<kBlocked>(i, len, sink);
            take(len);
        } else {
            // Rare: huge or non-finite values; the checked per-sample path.
            for (int j = 0; j < len; ++j) sink(i + j, step(b[j]));
        }
        i += len;
    }
}

// The same through fir, or straight from the source to the sink where fir is
// null (no low-pass stage); kInterleaved chooses run_interleaved. The source
// gives 16-bit samples.
template <bool kInterleaved = false, typename Source, typename Sink>
void run_samples_or_pass(FirState* fir, int n, Source src, Sink sink) {
    if (fir) {
        if (kInterleaved)
            fir->run_interleaved(n, src, sink, kSampleBound);
        else
            fir->run(n, src, sink, kSampleBound);
        return;
    }
    for (int i = 0; i < n; ++i) sink(i, src(i));
}

} // namespace ecgdsp
