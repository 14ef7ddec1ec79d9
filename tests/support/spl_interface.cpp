/*
 * Forwards C-style calls to design_lowpass and to the members of FirState and WtState, so the
 * filter and transform state lives in the object the caller passes in and the functions keep none
 * themselves.
 */
#include "support/spl_interface.hpp"

#include <stdexcept>

namespace ecgdsp {

int nspdFirLowpass(double rfreq, double* taps, int taps_len, int win_type, int do_normal) {
    return design_lowpass(rfreq, taps, taps_len, win_type, do_normal);
}

int nspdFirInit(const double* taps, int taps_len, const double* dly_vals, FirState* state) {
    return state->set_up(taps, taps_len, dly_vals);
}

double nspdFir(FirState* state, double sample) { return state->step(sample); }

void nspFirFree(FirState* state) { state->release(); }

void nspwWtInitLen(int par1, int par2, int len, int level, WtState* state, int wt_type, int* out_len) {
    // Tested before set_up, so a refused wavelet leaves the caller's state and *out_len as they
    // were.
    if (par1 != kWtPar1 || par2 != kWtPar2 || wt_type != kWtLifting84) {
        throw std::invalid_argument("unsupported wavelet");
    }
    state->set_up(len, level);
    if (out_len) *out_len = len;
}

void nspwWtDecompose(WtState* state, const short* src, short* dst) { state->decompose(src, dst); }

void nspwWtReconstruct(WtState* state, const short* src, short* dst) { state->reconstruct(src, dst); }

void nspWtFree(WtState* state) { state->release(); }

} // namespace ecgdsp
