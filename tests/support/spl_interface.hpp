// The FIR and wavelet operations under the names and argument lists of the
// signal-processing library's interface, over FirState and WtState: for the
// tests that check what callers of that interface rely on. Everything else
// calls design_lowpass and the FirState and WtState members directly.
#pragma once

#include "dsp/fir.hpp"
#include "dsp/wavelet.hpp"

namespace ecgdsp {

// design_lowpass.
int nspdFirLowpass(double rfreq, double* taps, int taps_len, int win_type, int do_normal);
// FirState::set_up, FirState::step and FirState::release.
int nspdFirInit(const double* taps, int taps_len, const double* dly_vals, FirState* state);
double nspdFir(FirState* state, double sample);
void nspFirFree(FirState* state);

// WtState::set_up, after checking the wavelet: throws std::invalid_argument
// for any other than (kWtPar1, kWtPar2, kWtLifting84); writes the number of
// coefficients (len) to *out_len when it is non-null.
void nspwWtInitLen(int par1, int par2, int len, int level, WtState* state, int wt_type, int* out_len);
// WtState::decompose, reconstruct and release.
void nspwWtDecompose(WtState* state, const short* src, short* dst);
void nspwWtReconstruct(WtState* state, const short* src, short* dst);
void nspWtFree(WtState* state);

} // namespace ecgdsp
