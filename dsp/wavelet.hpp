// Wavelet transform of 16-bit signals: a multi-level biorthogonal lifting
// transform with whole-sample symmetric extension (docs/packed-record-format.md
// gives the exact definition; it is part of the stored format of packed
// records).
//
// One state serves any number of transforms of signals of the length it was
// set up for. Decomposition and reconstruction read exactly len values from
// the source and write exactly len values to the destination.
#pragma once

#include <vector>

namespace ecgdsp {

// The only wavelet type, and the two parameters that select it.
constexpr int kWtLifting84 = 3;
constexpr int kWtPar1 = 7;
constexpr int kWtPar2 = 1;

struct WtState {
    // Sets the state up for signals of samples samples (>= 0) and depth
    // levels (>= 0); throws std::invalid_argument for negative ones.
    void set_up(int samples, int depth);
    // src: len samples. dst: len coefficients [A_J | D_J | ... | D_1], each
    // rounded to nearest (halves away from zero) and saturated to 16 bits.
    void decompose(const short* src, short* dst);
    // src: len coefficients in the decomposition's layout. dst: len
    // samples, rounded to nearest and saturated to 16 bits.
    void reconstruct(const short* src, short* dst);
    // Releases the work storage; the state reads as set up for no signal.
    void release() { *this = WtState(); }

    int len = 0;    // samples per signal
    int level = 0;  // decomposition depth
    // Work storage, sized at set-up: the current band, its even and odd
    // phases with their symmetric margins.
    std::vector<double> band;
    std::vector<double> even;
    std::vector<double> odd;
};

// The same transforms without rounding: the 16-bit forms are these, each
// output value rounded by round_to_short. For measurements and tests.
void wt_decompose_values(WtState* state, const double* src, double* dst);
void wt_reconstruct_values(WtState* state, const double* src, double* dst);

// Rounds to nearest, halves away from zero, and saturates to 16 bits.
short round_to_short(double v);

} // namespace ecgdsp
