/*
 * Holds the histories of several filters with equal taps interleaved in one array, sample t of
 * filter q at kFilters * t + q. Set-up only checks the filters and allocates; rebuild copies their
 * histories in, and catch_up writes the newest samples back once the group has run lag_ samples
 * ahead of them.
 */
#include "dsp/fir_group.hpp"

namespace ecgdsp {

bool FirGroup::set_up(const FirState* firs) {
    *this = FirGroup{};
    const FirState& a = firs[0];
    for (int q = 0; q < kFilters; ++q) {
        const FirState& f = firs[q];
        if (!f.setup_ || f.window_ != a.window_ || f.tap_count_ != a.tap_count_ || f.taps_ != a.taps_)
            return false;
    }
    const int window = a.window_;
    const int span = window - 1 + kMaxTake;
    x_.assign(kFilters * static_cast<std::size_t>(span), 0.0);
    taps_ = a.taps_;
    pad_ = window - a.tap_count_;
    span_ = span;
    for (int q = 0; q < kFilters; ++q) {
        serial_[q] = firs[q].serial_;
        taken_[q] = -1;  // not in step: the first take rebuilds
    }
    window_ = window;
    return true;
}

void FirGroup::rebuild(const FirState* firs) {
    const int keep = window_ - 1;
    for (int q = 0; q < kFilters; ++q) {
        // The window - 1 samples before pos_ of copy 0.
        const double* hist = firs[q].buffer_.data() + (firs[q].pos_ - keep);
        for (int t = 0; t < keep; ++t) x_[kFilters * static_cast<std::size_t>(t) + q] = hist[t];
        taken_[q] = firs[q].taken_;
    }
    pos_ = keep;
}

void FirGroup::catch_up(FirState* firs) {
    if (lag_ == 0) return;
    const int keep = window_ - 1;
    const double* newest = x_.data() + kFilters * static_cast<std::ptrdiff_t>(pos_ - keep);
    for (int q = 0; q < kFilters; ++q) {
        FirState& f = firs[q];
        // A new set-up changes the serial and a sample filtered separately changes the count;
        // writing back would then overwrite a history the group does not know.
        if (f.serial_ != serial_[q] || f.taken_ != taken_[q]) continue;  // no longer the group's
        // As FirState::take leaves a full history: the newest window - 1
        // samples at the front.
        double* hist = f.copy(0);
        for (int t = 0; t < keep; ++t) hist[t] = newest[kFilters * static_cast<std::ptrdiff_t>(t) + q];
        f.pos_ = keep;
        // Copy 0 has just been rewritten, so the shifted copies are stale from index 0 on.
        f.shifted_ = 0;
        f.taken_ += lag_;
        taken_[q] = f.taken_;
    }
    lag_ = 0;
}

} // namespace ecgdsp
