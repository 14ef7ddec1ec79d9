// Low-pass FIR design and FIR filtering, our own implementation of the
// operations that the filters are built on.
#pragma once

#include <vector>

#include "dsp/dot.hpp"

namespace ecgdsp {

enum : int { kStatusOk = 0, kStatusBadArgument = -1 };
enum : int { kWindowHamming = 2 };

// Windowed-sinc low-pass of tapsLen taps with normalised cut-off rfreq
// (cycles per sample): h[n] = 2fc sinc(2fc (n - (N-1)/2)) w[n], window type
// 2 being the Hamming window 0.54 - 0.46 cos(2 pi n / (N-1)); doNormal != 0
// scales the taps to a DC gain of 1. One tap is the single tap 1. Returns a
// non-zero status and leaves taps untouched when it cannot design: rfreq
// outside (0, 0.5], tapsLen below 1, another window type.
int nspdFirLowpass(double rfreq, double* taps, int tapsLen, int winType, int doNormal);

// State of one FIR filter. All zero (default constructed) reads as not set
// up. History is kept in a linear buffer with the newest samples contiguous
// in time order, so the dot product needs no modulo. The taps are reversed
// and padded in front with zeros to a multiple of the dot product's lanes,
// so that every window is a whole number of vectors.
struct FirState {
    int setup = 0;  // set-up marker: non-zero once nspdFirInit filled it
    int tapCount = 0;
    int window = 0;        // tapCount rounded up to a multiple of kDotLanes
    int pos = 0;           // index of the next sample in buffer
    int wildLeft = 0;      // samples for which a huge or non-finite value stays in the window
    double safeInput = 0;  // inputs up to this magnitude cannot overflow the dot product
    std::vector<double> taps;    // window values: zeros, then the taps newest-last
    std::vector<double> buffer;  // window - 1 samples of history, then room for new ones
};

// Sets up state with a copy of the tapsLen taps and a zero history
// (dlyVals, when non-null, gives tapsLen - 1 initial history values, oldest
// first). Releases what the state held before. A tap count below 1 leaves
// the state not set up and returns a non-zero status.
int nspdFirInit(const double* taps, int tapsLen, const double* dlyVals, FirState* state);

// Filters one sample; the history carries over from call to call. A state
// that is not set up passes the sample through unchanged. Raises OverflowError
// or InvalidOperationError where the dot product would overflow or form an
// invalid operation.
double nspdFir(FirState* state, double sample);

// Filters n samples; bit for bit the same as n calls of nspdFir. in and out
// may be the same array.
void nspdFirBlock(FirState* state, const double* in, double* out, int n);

// The block form over any source and sink: src(i) gives input i (a double),
// sink(i, y) receives output i, in order. Inputs are taken into the state's
// history a run at a time before their outputs are delivered, so the sink
// may overwrite the source's storage for inputs already delivered. Bit for
// bit the same outputs as per-sample calls.
template <typename Source, typename Sink>
void fir_run(FirState* state, int n, Source src, Sink sink);

// Releases what set-up acquired and marks the state as not set up.
void nspFirFree(FirState* state);

} // namespace ecgdsp

#include "dsp/fir_run.hpp"
