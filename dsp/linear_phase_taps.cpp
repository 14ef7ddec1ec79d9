#include "dsp/linear_phase_taps.hpp"

#include <cstddef>

#include "dsp/fir.hpp"
#include "dsp/det_math.hpp"

namespace ecgdsp {

namespace {

int odd_count(double samples) {
    const int n = static_cast<int>(samples);
    return n < 1 ? 1 : (n | 1);
}

std::vector<double> hamming_lowpass(double cutoff_hz, int rate, int count) {
    std::vector<double> h(static_cast<std::size_t>(count));
    double r = cutoff_hz / rate;
    if (r > 0.5) r = 0.5;
    design_lowpass(r, h.data(), count, kWindowHamming, 1);
    return h;
}

} // namespace

double symmetric_gain(const std::vector<double>& taps, double hz, int rate) {
    const int d = static_cast<int>(taps.size() / 2);
    double g = 0;
    for (std::size_t n = 0; n < taps.size(); ++n) {
        const int m = static_cast<int>(n) - d;
        g += taps[n] * cos_pi(2.0 * hz * m / rate);
    }
    return g;
}

std::vector<double> band_lowpass_taps(double band_edge_hz, int rate, double seconds) {
    const int count = odd_count(rate * seconds);
    // symmetric_gain at band_edge_hz, its cosines computed once.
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
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        if (gain(hamming_lowpass(mid, rate, count)) < kLowpassEdgeGain)
            lo = mid;
        else hi = mid;
    }
    return hamming_lowpass(hi, rate, count);
}

std::vector<double> notch_taps(double mains_hz, int harmonics, int rate) {
    const int count = odd_count(rate * kNotchSeconds);
    const int d = count / 2;
    const std::vector<double> h = hamming_lowpass(kNotchHalfWidth, rate, count);
    std::vector<double> t(static_cast<std::size_t>(count), 0.0);
    t[static_cast<std::size_t>(d)] = 1.0;
    for (int k = 1; k <= harmonics; ++k) {
        const double f = k * mains_hz;
        if (f + 2 >= rate / 2.0) break;
        for (int n = 0; n < count; ++n) {
            const auto i = static_cast<std::size_t>(n);
            t[i] -= 2 * cos_pi(2.0 * f * (n - d) / rate) * h[i];
        }
    }
    return t;
}

std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::vector<double> c(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    return c;
}

} // namespace ecgdsp
