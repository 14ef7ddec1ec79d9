// Second-order IIR sections: the designs of the zero-phase filters
// (Butterworth high-pass and band-stop by the bilinear transform) and their
// forward and backward runs. Designs use sin_pi/cos_pi and sqrt only, so the
// coefficients are the same bytes everywhere; runs are plain double
// arithmetic in a fixed order (transposed direct form II).
#pragma once

#include <cstddef>
#include <vector>

namespace ecgdsp {

// y = b0 x + z1; z1 = b1 x - a1 y + z2; z2 = b2 x - a2 y.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // Gain at 0 Hz: (b0 + b1 + b2) / (1 + a1 + a2).
    double dc_gain() const;
};

// Second-order Butterworth high-pass whose forward-backward run (the square
// of its magnitude) keeps kHighpassCutoffGain at cutoff_hz
// (dsp/boxcar_highpass.hpp).
Biquad butterworth_highpass_for_zero_phase(double cutoff_hz, int rate);

// Fourth-order Butterworth band-stop (two sections) from centre - width/2 to
// centre + width/2 (its own -3 dB points), unit gain at 0 Hz.
void butterworth_bandstop(double centre_hz, double width_hz, int rate, std::vector<Biquad>& out);

// A cascade run over one channel of doubles in place, forward or backward,
// each section's state started where a constant input equal to the first
// value taken would have left it (no start-up step).
void run_cascade(const std::vector<Biquad>& sections, double* x, std::size_t n, bool backward);

// The same over kCascadeLanes channels interleaved (x[i * kCascadeLanes +
// lane]), each lane bit for bit what run_cascade gives it: the lanes'
// recursions overlap, where one channel's would wait on itself.
constexpr int kCascadeLanes = 8;
void run_cascade_lanes(const std::vector<Biquad>& sections, double* x, std::size_t n,
                       bool backward);

// The forward run of run_cascade_lanes in pieces: start() with the first
// frame, then run() over consecutive pieces, each continuing where the
// last left off (the same bits as one run over the whole).
class CascadeLanes {
public:
    explicit CascadeLanes(const std::vector<Biquad>& sections);
    void start(const double* first); // kCascadeLanes values
    void run(double* x, std::size_t n);

private:
    std::vector<Biquad> sections_;
    std::vector<double> state_;
};

} // namespace ecgdsp
