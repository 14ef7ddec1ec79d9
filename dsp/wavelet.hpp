// Wavelet transform of 16-bit signals: a multi-level biorthogonal lifting
// transform with whole-sample symmetric extension (see the README, "Packed
// record format", for the exact definition; it is part of the stored
// format of packed records).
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
    int len = 0;    // samples per signal
    int level = 0;  // decomposition depth
    // Work storage, sized at set-up: the current band, its even and odd
    // phases with their symmetric margins.
    std::vector<double> band;
    std::vector<double> even;
    std::vector<double> odd;
};

// Sets the state up for signals of len samples (len >= 0) and level levels
// (level >= 0). Writes the number of coefficients (len) to *out_len when it is
// non-null. Throws std::invalid_argument for any other wavelet than
// (kWtPar1, kWtPar2, kWtLifting84) and for negative lengths or levels.
void nspwWtInitLen(int par1, int par2, int len, int level, WtState* state, int wt_type,
                   int* out_len);

// src: len samples. dst: len coefficients [A_J | D_J | ... | D_1], each
// rounded to nearest (halves away from zero) and saturated to 16 bits.
void nspwWtDecompose(WtState* state, const short* src, short* dst);

// src: len coefficients in the decomposition's layout. dst: len samples,
// rounded to nearest and saturated to 16 bits.
void nspwWtReconstruct(WtState* state, const short* src, short* dst);

// The same transforms without rounding: the 16-bit forms above are these,
// each output value rounded by round_to_short. For measurements and tests.
void wt_decompose_values(WtState* state, const double* src, double* dst);
void wt_reconstruct_values(WtState* state, const double* src, double* dst);

// Releases the work storage; the state reads as set up for no signal.
void nspWtFree(WtState* state);

// Rounds to nearest, halves away from zero, and saturates to 16 bits.
short round_to_short(double v);

} // namespace ecgdsp
