// Test signals and oracles shared by the test binaries.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace ecgdsp::testing {

// n uniformly distributed samples in -amp .. amp, the same for a seed.
inline std::vector<short> noise(std::size_t n, unsigned seed, int amp = 3000) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amp, amp);
    std::vector<short> v(n);
    for (short& s : v) s = static_cast<short>(d(rng));
    return v;
}

// A signal given sample by sample, for the tables of the exact codings'
// tests; samples_of lays it out as interleaved frames.
template <typename T>
struct FrameSignal {
    const char* what;
    std::uint32_t frames;
    int channels;
    std::function<T(std::uint32_t frame, int channel)> value;
};

template <typename T>
std::vector<T> samples_of(const FrameSignal<T>& s) {
    const auto C = static_cast<std::size_t>(s.channels);
    std::vector<T> out(std::size_t{s.frames} * C);
    for (std::uint32_t k = 0; k < s.frames; ++k) {
        for (int c = 0; c < s.channels; ++c) out[std::size_t{k} * C + static_cast<std::size_t>(c)] = s.value(k, c);
    }
    return out;
}

// 32 bits of noise for a frame and channel, the same on every machine (a
// hash of the two): white noise for the exact codings' tests.
inline std::uint32_t hashed_noise(std::uint32_t k, int c) {
    std::uint32_t h = (k * 2654435761u) ^ (static_cast<std::uint32_t>(c) * 40503u + 0x9E3779B9u);
    h ^= h >> 15, h *= 2246822519u, h ^= h >> 13, h *= 3266489917u, h ^= h >> 16;
    return h;
}

// The low-pass oracle: plain direct convolution in double, summed from the
// newest sample back, y[k] = h[0] x[k] + h[1] x[k-1] + ..., with zeros before
// x[0]. Independent of the library's FIR, whose summation order differs, so
// the two agree to within rounding.
inline std::vector<double> direct_fir(const std::vector<double>& h, const std::vector<double>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t k = 0; k < x.size(); ++k)
        for (std::size_t j = 0; j < h.size() && j <= k; ++j) y[k] += h[j] * x[k - j];
    return y;
}

// Whether got is the 16-bit sample (truncated toward zero, saturated) of an
// oracle value y, allowing for the rounding by which y may differ from the
// library's value.
inline bool sample_of(short got, double y) {
    auto trunc = [](double v) { return std::clamp(std::trunc(v), -32768.0, 32767.0); };
    return got == trunc(y - 1e-9) || got == trunc(y + 1e-9);
}

} // namespace ecgdsp::testing
