#include "filter/filter_bank.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/checked_math.hpp"
#include "dsp/counts.hpp"
#include "dsp/tap_count.hpp"

namespace ecgdsp {

FilterBankState process_bank;

namespace {

void release_fir_states(FilterBankState& fb) {
    fb.fir_groups.reset();
    if (!fb.fir_states) return;
    for (int i = 0; i < fb.channel_count; ++i)
        if (fb.fir_states[i].is_set_up()) fb.fir_states[i].release();
    fb.fir_states.reset();
}

void free_channel_arrays(FilterBankState& fb) {
    fb.zero_levels.reset();
    fb.delta.reset();
    fb.baseline.reset();
}

} // namespace

double baseline_divisor(int pps, double hp) {
    using namespace checked;
    const double a = mul(kTwoPi, hp);
    const double b = div(1.0, a);
    const double c = div(1.0, b);
    const double t = mul(c, kBaselineFactor);
    // 20 * pps as a 32-bit product, wrapping as the integer unit does.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(pps) * 20u);
    return div(static_cast<double>(n), t);
}

int set_up_filters(FilterBankState& fb, double lp, double hp, int pps, double filt_seconds, int ch,
                   const double* zero, int mode) {
    // The old states are released while channel_count still describes them.
    release_fir_states(fb);
    fb.channel_count = ch;
    fb.mode = mode;
    free_channel_arrays(fb);

    const std::size_t n = count_of(ch);
    fb.fir_states.reset(new FirState[n]());
    fb.zero_levels.reset(new double[n]);
    fb.baseline.reset(new double[n]);
    fb.delta.reset(new double[n]);
    if (n) std::memcpy(fb.zero_levels.get(), zero, n * sizeof(double));  // bit for bit
    for (std::size_t c = 0; c < n; ++c) {
        fb.delta[c] = 0.0;
        fb.baseline[c] = 0.0;
    }

    // A failure from here on leaves the new arrays with the states not set
    // up, and the divisor and the priming request as far as they were set.
    int taps = exact_tap_count(pps, filt_seconds);
    fb.hp_divisor = baseline_divisor(pps, hp);
    // Priming pending: -(taps * 8) in 32-bit two's complement.
    fb.prime_count = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(taps) * 8u);
    if (taps % 2 == 0) taps += 1;  // the streaming FIR has an odd length

    std::vector<double> design(count_of(taps), 0.0);
    const double cutoff = checked::div(lp, static_cast<double>(pps));
    design_lowpass(cutoff, design.data(), taps, kWindowHamming, 1);
    for (std::size_t c = 0; c < n; ++c) fb.fir_states[c].set_up(design.data(), taps, nullptr);
    const std::size_t groups = n / FirGroup::kFilters;
    if (groups > 0) {
        std::unique_ptr<FirGroup[]> made(new FirGroup[groups]);
        for (std::size_t g = 0; g < groups; ++g) made[g].set_up(&fb.fir_states[g * FirGroup::kFilters]);
        fb.fir_groups = std::move(made);
    }
    return 1;
}

void release_filter_bank(FilterBankState& bank) {
    release_fir_states(bank);
    free_channel_arrays(bank);
}

} // namespace ecgdsp
