#include "dsp/fir.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/dot.hpp"
#include "dsp/trig.hpp"

namespace ecgdsp {

namespace {

// New samples that fit behind the history before it is moved to the front.
int room_for(int taps) { return std::max(1024, taps); }

} // namespace

int nspdFirLowpass(double rfreq, double* taps, int tapsLen, int winType, int doNormal) {
    if (!(rfreq > 0 && rfreq <= 0.5) || tapsLen < 1 || winType != kWindowHamming)
        return kStatusBadArgument;
    std::vector<double> h(static_cast<std::size_t>(tapsLen));
    if (tapsLen == 1) {
        h[0] = doNormal ? 1.0 : 2 * rfreq;
    } else {
        const double cut = 2 * rfreq;  // in units of the Nyquist frequency
        const double alpha = 0.5 * (tapsLen - 1);
        for (int n = 0; n < tapsLen; ++n) {
            const double m = n - alpha;
            const double x = cut * m;
            const double sinc = x == 0 ? 1.0 : sin_pi(x) / (3.141592653589793 * x);
            const double w = 0.54 - 0.46 * cos_pi(2.0 * n / (tapsLen - 1));
            h[n] = cut * sinc * w;
        }
        if (doNormal) {
            double sum = 0;
            for (double v : h) sum += v;
            if (!(std::fabs(sum) > 0x1p-1000)) return kStatusBadArgument;
            for (double& v : h) v /= sum;
        }
    }
    std::copy(h.begin(), h.end(), taps);
    return kStatusOk;
}

int nspdFirInit(const double* taps, int tapsLen, const double* dlyVals, FirState* state) {
    nspFirFree(state);
    if (tapsLen < 1) return kStatusBadArgument;
    const int window = (tapsLen + kDotLanes - 1) / kDotLanes * kDotLanes;
    const auto n = static_cast<std::size_t>(tapsLen);
    const auto pad = static_cast<std::size_t>(window - tapsLen);
    std::vector<double> padded(pad + n, 0.0);
    std::reverse_copy(taps, taps + n, padded.begin() + static_cast<std::ptrdiff_t>(pad));
    std::vector<double> buffer(static_cast<std::size_t>(window - 1 + room_for(window)), 0.0);
    if (dlyVals) std::copy(dlyVals, dlyVals + (n - 1), buffer.begin() + static_cast<std::ptrdiff_t>(pad));

    double sum = 0;
    for (double v : padded) sum += std::fabs(v);
    const double safe = std::isfinite(sum) ? DBL_MAX / (4 * (1 + sum)) : 0.0;
    int wild = 0;
    if (dlyVals)
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (!fir_detail::tame(dlyVals[i], safe)) wild = window;
    state->taps = std::move(padded);
    state->buffer = std::move(buffer);
    state->tapCount = tapsLen;
    state->window = window;
    state->pos = window - 1;
    state->wildLeft = wild;
    state->safeInput = safe;
    state->setup = 1;
    return kStatusOk;
}

double nspdFir(FirState* state, double sample) {
    if (!state->setup) return sample;
    return fir_detail::step(state, sample);
}

void nspdFirBlock(FirState* state, const double* in, double* out, int n) {
    fir_run(
        state, n, [in](int i) { return in[i]; }, [out](int i, double y) { out[i] = y; });
}

void nspFirFree(FirState* state) {
    *state = FirState{};
}

} // namespace ecgdsp
