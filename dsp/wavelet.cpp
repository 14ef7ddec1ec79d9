// Multi-level lifting wavelet with whole-sample symmetric extension.
//
// One level splits n >= 2 values x into ceil(n/2) low values a and
// floor(n/2) high values d:
//   d[k] = x[2k+1] - P(x, 2k+1)     8-point Deslauriers-Dubuc prediction
//   a[k] = x[2k]   + U(d, 2k)       4-point update
// with x and d extended symmetrically about the first and the last sample
// (x[-q] = x[q], x[n-1+q] = x[n-1-q]). All weights are dyadic rationals,
// so the first level is computed exactly. Low values keep DC gain 1; the high
// values have gain 2 at the Nyquist frequency. Levels below two samples are
// the identity. Each output value is a fixed sequence of double operations,
// so the loops may be vectorised across k without changing any result.
#include "dsp/wavelet.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "dsp/code_path.hpp"
#include "dsp/sample.hpp"

namespace ecgdsp {

namespace {

// Prediction weights for the even neighbours at distances 1, 3, 5, 7.
constexpr double kP0 = 1225.0 / 2048;
constexpr double kP1 = -245.0 / 2048;
constexpr double kP2 = 49.0 / 2048;
constexpr double kP3 = -5.0 / 2048;
// Update weights for the odd neighbours at distances 1, 3.
constexpr double kU0 = 9.0 / 32;
constexpr double kU1 = -1.0 / 32;

// Margins of the even and odd phases: the prediction reaches 4 even values
// to either side, the update 2 odd values.
constexpr int kPadE = 4;
constexpr int kPadO = 2;

// Position q of the symmetric extension of n >= 2 samples, mapped into
// 0 .. n-1. The extension has period 2(n-1) and keeps the parity of q.
int mirror(long long q, int n) {
    const long long period = 2LL * (n - 1);
    q %= period;
    if (q < 0) q += period;
    if (q > n - 1) q = period - q;
    return static_cast<int>(q);
}

// Fills the margins of the even phase e (ne values of a level of n).
void pad_even(double* e, int ne, int n) {
    for (int i = -kPadE; i < 0; ++i) e[i] = e[mirror(2LL * i, n) / 2];
    for (int i = ne; i < ne + kPadE; ++i) e[i] = e[mirror(2LL * i, n) / 2];
}

// Fills the margins of the odd phase o (no values of a level of n).
void pad_odd(double* o, int no, int n) {
    for (int i = -kPadO; i < 0; ++i) o[i] = o[(mirror(2LL * i + 1, n) - 1) / 2];
    for (int i = no; i < no + kPadO; ++i) o[i] = o[(mirror(2LL * i + 1, n) - 1) / 2];
}

inline double predict(const double* e, int k) {
    return ((kP0 * (e[k] + e[k + 1]) + kP1 * (e[k - 1] + e[k + 2])) + kP2 * (e[k - 2] + e[k + 3])) +
           kP3 * (e[k - 3] + e[k + 4]);
}

inline double update(const double* o, int k) {
    return kU0 * (o[k - 1] + o[k]) + kU1 * (o[k - 2] + o[k + 1]);
}

// o[k] <- o[k] + P(e, k) when add, else o[k] - P(e, k), for k < no.
void lift_odd(double* __restrict o, const double* __restrict e, int no, bool add) {
    if (add) {
        for (int k = 0; k < no; ++k) o[k] = o[k] + predict(e, k);
    } else {
        for (int k = 0; k < no; ++k) o[k] = o[k] - predict(e, k);
    }
}

// e[k] <- e[k] + U(o, k) when add, else e[k] - U(o, k), for k < ne.
void lift_even(double* __restrict e, const double* __restrict o, int ne, bool add) {
    if (add) {
        for (int k = 0; k < ne; ++k) e[k] = e[k] + update(o, k);
    } else {
        for (int k = 0; k < ne; ++k) e[k] = e[k] - update(o, k);
    }
}

// Round to nearest, halves away from zero, after clamping to the 16-bit
// range; branch-free so that the output loops vectorise. c - t is exact.
inline short round_sat(double v) {
    const double c = clamp_to_sample_range(v);
    const int t = static_cast<int>(c);
    const double f = c - t;
    return static_cast<short>(t + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0));
}

void require_set_up(const WtState* s) {
    if (s->len > 0 && static_cast<int>(s->band.size()) < s->len)
        throw std::invalid_argument("wavelet state is not set up");
}

} // namespace

short round_to_short(double v) { return round_sat(v); }

void WtState::set_up(int samples, int depth) {
    if (samples < 0 || depth < 0) throw std::invalid_argument("negative wavelet length or depth");
    WtState s;
    s.len = samples;
    s.level = depth;
    const auto n = static_cast<std::size_t>(samples);
    s.band.assign(n, 0.0);
    s.even.assign((n + 1) / 2 + 2 * kPadE, 0.0);
    s.odd.assign(n / 2 + 2 * kPadO, 0.0);
    *this = std::move(s);
}

namespace {

inline double as_value(short v) { return v; }
inline double as_value(double v) { return v; }
// out[k] <- v[k] for k < n, rounded by round_sat for 16-bit outputs: four at
// a time as vectors, each lane the operations of round_sat.
inline void put(short* out, const double* v, int n) {
    typedef double v4d __attribute__((vector_size(32)));
    typedef int v4i __attribute__((vector_size(16)));
    const v4d lo = v4d{0, 0, 0, 0} + kSampleMin, hi = v4d{0, 0, 0, 0} + kSampleMax;
    const v4d half = v4d{0, 0, 0, 0} + 0.5, one = v4d{0, 0, 0, 0} + 1.0, zero = {0, 0, 0, 0};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        v4d x;
        std::memcpy(&x, v + k, sizeof x);
        const v4d c = x < lo ? lo : (x > hi ? hi : x);
        const v4d t = __builtin_convertvector(__builtin_convertvector(c, v4i), v4d);
        const v4d f = c - t;
        // t + 1 - 0 and the like are small integers, exact in doubles.
        const v4i r = __builtin_convertvector(t + (f >= half ? one : zero) - (f <= -half ? one : zero), v4i);
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) out[k + q] = static_cast<short>(r[q]);
    }
    for (; k < n; ++k) out[k] = round_sat(v[k]);
}
inline void put(double* out, const double* v, int n) { std::copy(v, v + n, out); }

// The state's work storage: the current band, and the even and odd phases
// from their first value on (their margins lie before and after).
struct Work {
    double* band;
    double* e;
    double* o;
};

Work work_of(WtState* state) {
    require_set_up(state);
    return {state->band.data(), state->even.data() + kPadE, state->odd.data() + kPadO};
}

template <typename In, typename Out>
void decompose_with(WtState* state, const In* src, Out* dst) {
    const auto [band, e, o] = work_of(state);
    int n = state->len;
    for (int k = 0; k < n; ++k) band[k] = as_value(src[k]);
    for (int l = 0; l < state->level && n >= 2; ++l) {
        const int ne = (n + 1) / 2;
        const int no = n / 2;
        for (int k = 0; k < no; ++k) {
            e[k] = band[2 * k];
            o[k] = band[2 * k + 1];
        }
        if (ne > no) e[no] = band[2 * no];
        pad_even(e, ne, n);
        lift_odd(o, e, no, false);
        pad_odd(o, no, n);
        lift_even(e, o, ne, true);
        put(dst + ne, o, no);
        for (int k = 0; k < ne; ++k) band[k] = e[k];
        n = ne;
    }
    put(dst, band, n);
}

template <typename In, typename Out>
void reconstruct_with(WtState* state, const In* src, Out* dst) {
    const auto [band, e, o] = work_of(state);
    // sizes[l]: values that enter level l + 1 of the decomposition.
    int sizes[64];
    int depth = 0;
    for (int n = state->len; depth < state->level && depth < 64 && n >= 2; n = (n + 1) / 2)
        sizes[depth++] = n;
    int n = depth > 0 ? (sizes[depth - 1] + 1) / 2 : state->len;
    for (int k = 0; k < n; ++k) band[k] = as_value(src[k]);
    for (int l = depth - 1; l >= 0; --l) {
        n = sizes[l];
        const int ne = (n + 1) / 2;
        const int no = n / 2;
        for (int k = 0; k < ne; ++k) e[k] = band[k];
        for (int k = 0; k < no; ++k) o[k] = as_value(src[ne + k]);
        pad_odd(o, no, n);
        lift_even(e, o, ne, false);
        pad_even(e, ne, n);
        lift_odd(o, e, no, true);
        for (int k = 0; k < no; ++k) {
            band[2 * k] = e[k];
            band[2 * k + 1] = o[k];
        }
        if (ne > no) band[2 * no] = e[no];
    }
    put(dst, band, state->len);
}

} // namespace

// The 16-bit forms are compiled for the process's code path: every value is
// the same sequence of operations on either.
void WtState::decompose(const short* src, short* dst) {
    on_code_path([&] { decompose_with(this, src, dst); });
}

void WtState::reconstruct(const short* src, short* dst) {
    on_code_path([&] { reconstruct_with(this, src, dst); });
}

void wt_decompose_values(WtState* state, const double* src, double* dst) {
    decompose_with(state, src, dst);
}

void wt_reconstruct_values(WtState* state, const double* src, double* dst) {
    reconstruct_with(state, src, dst);
}

} // namespace ecgdsp
