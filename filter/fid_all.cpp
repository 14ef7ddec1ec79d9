#include "filter/fid_all.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/progress_messages.hpp"
#include "dsp/checked_math.hpp"
#include "dsp/counts.hpp"
#include "dsp/fir.hpp"
#include "dsp/sample.hpp"
#include "dsp/tap_count.hpp"
#include "filter/baseline_lanes.hpp"
#include "filter/baseline_pass.hpp"
#include "filter/filter_bank.hpp"
#include "filter/group_pass.hpp"

namespace ecgdsp {

namespace {

// Takes the FIR delay of h frames out of every channel of f frames: each
// channel moves h frames toward the start and its last h frames repeat its
// last moved sample. Every channel moves by the same h, so the move is one
// of whole frames. With no more frames than h there is no moved sample:
// every frame then holds the channel's last filtered sample.
void compensate_delay(short* ecg, int ch, std::int64_t f, std::int64_t h) {
    if (h <= 0 || f <= 0) return;
    const std::size_t frame_bytes = static_cast<std::size_t>(ch) * sizeof(short);
    auto frame_at = [&](std::int64_t k) { return ecg + static_cast<std::size_t>(k) * static_cast<std::size_t>(ch); };
    std::int64_t fill = f - 1, first_filled = 0;  // frames from first_filled on repeat frame fill
    if (f > h) {
        std::memmove(ecg, frame_at(h), static_cast<std::size_t>(f - h) * frame_bytes);
        fill = f - h - 1;
        first_filled = f - h;
    }
    for (std::int64_t k = first_filled; k < f; ++k)
        if (k != fill) std::memcpy(frame_at(k), frame_at(fill), frame_bytes);
}

// Whether every channel has a baseline stage that runs in the plain
// arithmetic (as baseline_pass decides for a stage that starts at 0).
bool stages_are_exact(const FirState* firs, int ch, const double* zero, double divisor) {
    if (zero == nullptr || ch <= 0) return false;
    for (int c = 0; c < ch; ++c) {
        const double bound = firs ? firs[c].output_bound(kSampleBound) : kSampleBound;
        if (!baseline_is_exact(zero[c], divisor, 0.0, Feedback::kStoredSample, bound)) return false;
    }
    return true;
}

} // namespace

int fid_all(short* ecg, int len, int ch, int pps, double lp, double hp, double filt_seconds,
            const double* zero, void* TP, void* funk, Grouping grouping) {
    if (len == 0) return 1;
    // Every failure of the arguments comes before the first sample is
    // written: the tap count, the cut-off and the divisor come first, the
    // channel count is divided into the length last.
    const int filt_len = exact_tap_count(pps, filt_seconds);
    std::vector<double> taps(count_of(filt_len), 0.0);
    const double cutoff = checked::div(lp, static_cast<double>(pps));
    std::vector<double> baseline(count_of(ch), 0.0), delta(count_of(ch), 0.0);
    const double divisor = baseline_divisor(pps, hp);
    const bool low_pass = lp != 0;
    std::vector<FirState> filters;
    if (low_pass) {
        filters.resize(count_of(ch));
        design_lowpass(cutoff, taps.data(), filt_len, kWindowHamming, 1);
        for (FirState& f : filters) f.set_up(taps.data(), filt_len, nullptr);
    }
    if (ch == 0) throw DivideByZeroError();  // len / 0
    const int frames = len / ch;

    FirState* firs = low_pass ? filters.data() : nullptr;
    if (grouping == Grouping::kWhereUnseen && !progress_wanted(TP, funk) &&
        stages_are_exact(firs, ch, zero, divisor)) {
        GroupPass groups(firs);
        const int delay = low_pass && filt_len > 0 ? filt_len / 2 : 0;
        for (int c = 0; c < ch; c += BaselineLanes::kLanes)
            groups.run(ecg, ch, {c, std::min(BaselineLanes::kLanes, ch - c)}, frames, delay, zero, divisor);
        return 1;
    }

    for (int c = 0; c < ch; ++c) {
        send_filtering_text(TP, funk, c, ch);
        FirState* fir = low_pass ? &filters[static_cast<std::size_t>(c)] : nullptr;
        if (zero != nullptr) {
            const auto i = static_cast<std::size_t>(c);
            BaselineChannel stage{zero[c], divisor, baseline[i], delta[i]};
            baseline_pass(fir, ecg + c, ch, frames, &stage);
            baseline[i] = stage.baseline;
            delta[i] = stage.delta;
        } else if (low_pass) {
            baseline_pass(fir, ecg + c, ch, frames, nullptr);
        }
    }

    if (low_pass) compensate_delay(ecg, ch, frames, filt_len / 2);
    return 1;
}

} // namespace ecgdsp
