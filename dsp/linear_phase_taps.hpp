// Taps of the symmetric (linear-phase) low-pass of the diagnostic filters.
// Every design has an odd count, so its delay is a whole number of samples.
#pragma once

#include <vector>

namespace ecgdsp {

// A Hamming low-pass of the odd count nearest above rate x seconds, its
// design cut-off raised (by bisection, fixed steps) until its gain at
// band_edge_hz is kLowpassEdgeGain, or up to half the rate where that
// cannot be had.
std::vector<double> band_lowpass_taps(double band_edge_hz, int rate, double seconds);
constexpr double kLowpassEdgeGain = 0.8;

} // namespace ecgdsp
