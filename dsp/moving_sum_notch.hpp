// The linear-phase mains notch of streaming: the input, delayed, less its
// band-passes at the mains frequency and its harmonics, each the cascade of
// three moving sums of one odd length L shifted up to the harmonic. The
// band-passes are formed from sums over the samples of each phase of the
// mains (residue of the time modulo the mains period of q samples), kept
// in exact integer arithmetic (whole numbers held in doubles, all below
// 2^53), so the output is the same bits whatever the history and however
// long the run, and a few operations per phase per sample whatever L is.
// The input of the sums is the input rounded to 2^-shift units; only the
// weighting of the phases' sums by the cosines rounds.
#pragma once

#include <cstddef>
#include <vector>

namespace ecgdsp {

struct NotchDesign {
    int length = 0;            // L: the moving sums' length (odd)
    int period = 0;            // q: samples per period of the mains phase
    int shift = 0;             // the sums' input is the input rounded to 2^-shift
    std::vector<double> coef;  // weight of the sums of phase j (j < q) after the cosines
    int delay() const { return 3 * (length - 1) / 2; }
};

// The moving sums' length: the odd count nearest above rate x
// kNotchBoxSeconds (a -3 dB width of about 3.2 Hz, at least 35 dB over
// +-0.2 Hz about each notch).
constexpr double kNotchBoxSeconds = 0.3;

// The notch at mains_hz and its first harmonics - 1 multiples (those
// below half the rate less 2 Hz). Empty (length 0) where the sums could
// leave the exact range: rates above kMaxLinearNotchRate.
constexpr int kMaxLinearNotchRate = 10833;
NotchDesign moving_sum_notch_design(int mains_hz, int harmonics, int rate);

// kNotchLanes channels side by side, interleaved (x[i * kNotchLanes + l]):
// each lane's arithmetic is its own, whatever the other lanes hold.
constexpr int kNotchLanes = 8;

class MovingSumNotch {
public:
    explicit MovingSumNotch(const NotchDesign& d);
    // Starts every lane's history as if first[l] had been its input forever.
    void start(const double* first);
    // Takes m frames x[i * kNotchLanes + l] and replaces each with the
    // output for the input delay() frames back.
    void run(double* x, std::size_t m);
    int delay() const { return delay_; }

    // One frame: the sums, then the output. Used by run(), inlined into it.
    void sums(const double* v);
    void output(const double* u, double* y);

private:
    int length_, period_, delay_;
    double scale_, bound_;
    std::vector<double> coef_;
    // Per frame, kNotchLanes values: the last 3L rounded inputs, the last
    // delay() inputs, and per phase the three running sums after the comb
    // (the last one the three moving sums).
    std::vector<double> line_, raw_, sums_;
    int at_ = 0, raw_at_ = 0, phase_ = 0; // phase_: (-n) mod q of the next input
    int off1_, off2_, off3_, offd_;        // L, 2L, 3L and the delay modulo q
};

} // namespace ecgdsp
