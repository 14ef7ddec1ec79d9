#include "filter/filter_bank.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/checked_math.hpp"
#include "dsp/tap_count.hpp"

namespace ecgdsp {

FilterBankState FilterBank;

namespace {

void release_fir_states(FilterBankState& fb) {
    if (!fb.FirStates) return;
    for (int i = 0; i < fb.ChannelCount; ++i)
        if (fb.FirStates[i].is_set_up()) nspFirFree(&fb.FirStates[i]);
    fb.FirStates.reset();
}

void free_channel_arrays(FilterBankState& fb) {
    fb.ZeroLevels.reset();
    fb.Delta.reset();
    fb.Baseline.reset();
}

// Arrays of a count that a caller may pass negative: nothing is allocated then.
std::size_t count_of(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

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

int set_up_filters(double LP, double HP, int PPS, double FiltL, int Ch, const double* Zero,
                   int Mode) {
    FilterBankState& fb = FilterBank;
    // The old states are released while ChannelCount still describes them.
    release_fir_states(fb);
    fb.ChannelCount = Ch;
    fb.Mode = Mode;
    free_channel_arrays(fb);

    const std::size_t n = count_of(Ch);
    fb.FirStates.reset(new FirState[n]());
    fb.ZeroLevels.reset(new double[n]);
    fb.Baseline.reset(new double[n]);
    fb.Delta.reset(new double[n]);
    if (n) std::memcpy(fb.ZeroLevels.get(), Zero, n * sizeof(double));  // bit for bit
    for (std::size_t c = 0; c < n; ++c) {
        fb.Delta[c] = 0.0;
        fb.Baseline[c] = 0.0;
    }

    // A failure from here on leaves the new arrays with the states not set
    // up, and the divisor and the priming request as far as they were set.
    int taps = exact_tap_count(PPS, FiltL);
    fb.HpDivisor = baseline_divisor(PPS, HP);
    // Priming pending: -(taps * 8) in 32-bit two's complement.
    fb.PrimeCount = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(taps) * 8u);
    if (taps % 2 == 0) taps += 1;  // the streaming FIR has an odd length

    std::vector<double> design(count_of(taps), 0.0);
    const double cutoff = checked::div(LP, static_cast<double>(PPS));
    nspdFirLowpass(cutoff, design.data(), taps, kWindowHamming, 1);
    for (std::size_t c = 0; c < n; ++c) nspdFirInit(design.data(), taps, nullptr, &fb.FirStates[c]);
    return 1;
}

void release_filter_bank() {
    release_fir_states(FilterBank);
    free_channel_arrays(FilterBank);
}

} // namespace ecgdsp
