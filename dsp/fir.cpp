#include "dsp/fir.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/dot.hpp"
#include "dsp/trig.hpp"

namespace ecgdsp {

namespace {

// New samples that fit behind the history before it is moved to the front.
int room_for(int taps) { return std::max(256, taps); }

bool tame(double x, double safe) { return std::fabs(x) <= safe; }  // false for NaN too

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
    const auto n = static_cast<std::size_t>(tapsLen);
    std::vector<double> reversed(taps, taps + n);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<double> buffer(n - 1 + static_cast<std::size_t>(room_for(tapsLen)), 0.0);
    if (dlyVals) std::copy(dlyVals, dlyVals + (n - 1), buffer.begin());

    double sum = 0;
    for (double v : reversed) sum += std::fabs(v);
    state->safeInput = std::isfinite(sum) ? DBL_MAX / (4 * (1 + sum)) : 0.0;
    state->taps = std::move(reversed);
    state->buffer = std::move(buffer);
    state->tapCount = tapsLen;
    state->pos = tapsLen - 1;
    state->wildLeft = 0;
    if (dlyVals)
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (!tame(dlyVals[i], state->safeInput)) state->wildLeft = tapsLen;
    state->setup = 1;
    return kStatusOk;
}

namespace {

// Moves the newest tapCount-1 samples to the front once the buffer is full.
void wrap_history(FirState* s) {
    if (s->pos < static_cast<int>(s->buffer.size())) return;
    const int keep = s->tapCount - 1;
    std::copy(s->buffer.end() - keep, s->buffer.end(), s->buffer.begin());
    s->pos = keep;
}

double filter_one(FirState* s, double x) {
    if (!tame(x, s->safeInput)) s->wildLeft = s->tapCount;
    s->buffer[static_cast<std::size_t>(s->pos)] = x;
    const double* w = s->buffer.data() + (s->pos - (s->tapCount - 1));
    double y;
    if (s->wildLeft > 0) {
        y = dot_checked(s->taps.data(), w, s->tapCount);
        --s->wildLeft;
    } else {
        y = dot(s->taps.data(), w, s->tapCount);
    }
    ++s->pos;
    wrap_history(s);
    return y;
}

} // namespace

double nspdFir(FirState* state, double sample) {
    if (!state->setup) return 0.0;
    return filter_one(state, sample);
}

void nspdFirBlock(FirState* state, const double* in, double* out, int n) {
    if (!state->setup) {
        std::fill(out, out + std::max(n, 0), 0.0);
        return;
    }
    FirState* s = state;
    const int taps = s->tapCount;
    int i = 0;
    while (i < n) {
        const int room = static_cast<int>(s->buffer.size()) - s->pos;
        if (s->wildLeft == 0 && room >= 4 && n - i >= 4 && tame(in[i], s->safeInput) &&
            tame(in[i + 1], s->safeInput) && tame(in[i + 2], s->safeInput) &&
            tame(in[i + 3], s->safeInput)) {
            double* b = s->buffer.data() + s->pos;
            b[0] = in[i];
            b[1] = in[i + 1];
            b[2] = in[i + 2];
            b[3] = in[i + 3];
            dot4(s->taps.data(), b - (taps - 1), taps, out + i);
            s->pos += 4;
            wrap_history(s);
            i += 4;
        } else {
            out[i] = filter_one(s, in[i]);
            ++i;
        }
    }
}

void nspFirFree(FirState* state) {
    *state = FirState{};
}

} // namespace ecgdsp
