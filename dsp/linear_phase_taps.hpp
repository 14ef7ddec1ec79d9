// Taps of the symmetric (linear-phase) FIR stages of the diagnostic filters:
// the band's low-pass, the mains notch, and their combination. Every design
// has an odd count, so its delay is a whole number of samples.
#pragma once

#include <vector>

namespace ecgdsp {

// A Hamming low-pass of the odd count nearest above rate x seconds, its
// design cut-off raised (by bisection, fixed steps) until its gain at
// band_edge_hz is kLowpassEdgeGain, or up to half the rate where that
// cannot be had.
std::vector<double> band_lowpass_taps(double band_edge_hz, int rate, double seconds);
constexpr double kLowpassEdgeGain = 0.8;

// The mains notch: a delta less band-passes at mains_hz and its first
// harmonics - 1 multiples (those below half the rate less 2 Hz), each the
// Hamming low-pass of kNotchSeconds and cut-off kNotchHalfWidth moved up to
// the mains frequency.
std::vector<double> notch_taps(double mains_hz, int harmonics, int rate);
constexpr double kNotchSeconds = 1.6;
constexpr double kNotchHalfWidth = 1.2;

// The taps of a then b (full convolution, each output summed in tap order).
std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b);

// The zero-phase gain of symmetric taps at hz: sum of h[n] cos(2 pi hz (n - D) / rate).
double symmetric_gain(const std::vector<double>& taps, double hz, int rate);

} // namespace ecgdsp
