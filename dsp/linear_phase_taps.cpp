/*
 * Finds low-pass taps by trial: each candidate cut-off is turned into a full Hamming design, whose
 * gain at the band edge, summed against one shared cosine table, decides which half of the bracket
 * bisection keeps.
 */
#include "dsp/linear_phase_taps.hpp"

#include <cstddef>

#include "dsp/fir.hpp"
#include "dsp/det_math.hpp"

namespace ecgdsp {

namespace {

int odd_count(double samples) {
    const int n = static_cast<int>(samples);
    // Setting the lowest bit makes an even count odd: 150 gives 151, while 151.9, truncated first,
    // stays 151.
    return n < 1 ? 1 : (n | 1);
}

std::vector<double> hamming_lowpass(double cutoff_hz, int rate, int count) {
    std::vector<double> h(static_cast<std::size_t>(count));
    double r = cutoff_hz / rate;
    // Matters when the band edge lies above half the rate, since lo then starts above hi.
    if (r > 0.5) r = 0.5;
    design_lowpass(r, h.data(), count, kWindowHamming, 1);
    return h;
}

} // namespace

std::vector<double> band_lowpass_taps(double band_edge_hz, int rate, double seconds) {
    const int count = odd_count(rate * seconds);
    // The zero-phase gain at band_edge_hz, sum of h[n] cos(2 pi f (n - D) /
    // rate), its cosines computed once.
    std::vector<double> cosines(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        cosines[static_cast<std::size_t>(n)] = cos_pi(2.0 * band_edge_hz * (n - count / 2) / rate);
    auto gain = [&](const std::vector<double>& taps) {
        double g = 0;
        for (std::size_t n = 0; n < taps.size(); ++n) g += taps[n] * cosines[n];
        return g;
    };
    double lo = band_edge_hz, hi = rate / 2.0;
    if (gain(hamming_lowpass(hi, rate, count)) < kLowpassEdgeGain) return hamming_lowpass(hi, rate, count);
    // hi has always been measured as reaching the target gain, lo is never known to, hence hi is
    // returned.
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        if (gain(hamming_lowpass(mid, rate, count)) < kLowpassEdgeGain)
            lo = mid;
        else hi = mid;
    }
    return hamming_lowpass(hi, rate, count);
}

} // namespace ecgdsp
