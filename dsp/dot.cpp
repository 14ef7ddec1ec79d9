#include "dsp/dot.hpp"

#include <cstring>

#include "dsp/checked_math.hpp"

namespace ecgdsp {

namespace {

typedef double v4d __attribute__((vector_size(32)));

template <typename T>
inline v4d load(const T* p) {
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double combine(v4d lo, v4d hi) {
    const v4d s = lo + hi;  // l0+l4, l1+l5, l2+l6, l3+l7
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// Remaining n % 8 terms, padded with zero products so that they land in
// lanes 0, 1, ... of the accumulators. 0 + x == x, so the padding adds
// nothing (up to the sign of a zero sum).
inline void tail(const double* h, const double* x, int r, v4d& lo, v4d& hi) {
    double th[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    double tx[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < r; ++i) {
        th[i] = h[i];
        tx[i] = x[i];
    }
    lo += load(th) * load(tx);
    hi += load(th + 4) * load(tx + 4);
}

#define ECGDSP_DOT_BODY                                                  \
    v4d lo = {0, 0, 0, 0}, hi = {0, 0, 0, 0};                            \
    const int n8 = n & ~7;                                               \
    for (int k = 0; k < n8; k += 8) {                                    \
        lo += load(h + k) * load(x + k);                                 \
        hi += load(h + k + 4) * load(x + k + 4);                         \
    }                                                                    \
    if (n8 < n) tail(h + n8, x + n8, n - n8, lo, hi);

double dot_generic(const double* h, const double* x, int n) {
    ECGDSP_DOT_BODY
    return combine(lo, hi);
}

void dot4_generic(const double* h, const double* x, int n, double* out) {
    for (int i = 0; i < 4; ++i) out[i] = dot_generic(h, x + i, n);
}

#if defined(__x86_64__) || defined(__i386__)
#define ECGDSP_HAVE_AVX_PATH 1

__attribute__((target("avx"))) double dot_avx(const double* h, const double* x, int n) {
    ECGDSP_DOT_BODY
    return combine(lo, hi);
}

// Four windows at once share each load of the taps.
__attribute__((target("avx"))) void dot4_avx(const double* h, const double* x, int n,
                                             double* out) {
    v4d lo0 = {0, 0, 0, 0}, hi0 = lo0, lo1 = lo0, hi1 = lo0, lo2 = lo0, hi2 = lo0, lo3 = lo0,
        hi3 = lo0;
    const int n8 = n & ~7;
    for (int k = 0; k < n8; k += 8) {
        const v4d a = load(h + k), b = load(h + k + 4);
        lo0 += a * load(x + k);
        hi0 += b * load(x + k + 4);
        lo1 += a * load(x + k + 1);
        hi1 += b * load(x + k + 5);
        lo2 += a * load(x + k + 2);
        hi2 += b * load(x + k + 6);
        lo3 += a * load(x + k + 3);
        hi3 += b * load(x + k + 7);
    }
    if (n8 < n) {
        tail(h + n8, x + n8, n - n8, lo0, hi0);
        tail(h + n8, x + n8 + 1, n - n8, lo1, hi1);
        tail(h + n8, x + n8 + 2, n - n8, lo2, hi2);
        tail(h + n8, x + n8 + 3, n - n8, lo3, hi3);
    }
    out[0] = combine(lo0, hi0);
    out[1] = combine(lo1, hi1);
    out[2] = combine(lo2, hi2);
    out[3] = combine(lo3, hi3);
}

bool cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
#endif

using DotFn = double (*)(const double*, const double*, int);
using Dot4Fn = void (*)(const double*, const double*, int, double*);

struct Dispatch {
    DotFn dot = dot_generic;
    Dot4Fn dot4 = dot4_generic;
    Dispatch() {
#ifdef ECGDSP_HAVE_AVX_PATH
        if (cpu_has_avx()) {
            dot = dot_avx;
            dot4 = dot4_avx;
        }
#endif
    }
};

const Dispatch& dispatch() {
    static const Dispatch d;
    return d;
}

} // namespace

double dot(const double* h, const double* x, int n) { return dispatch().dot(h, x, n); }

void dot4(const double* h, const double* x, int n, double* out) { dispatch().dot4(h, x, n, out); }

double dot_checked(const double* h, const double* x, int n) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < n; ++k) {
        const int l = k < (n & ~7) ? (k & 7) : k - (n & ~7);
        lane[l] = checked::add(lane[l], checked::mul(h[k], x[k]));
    }
    const int r = n & 7;
    if (r != 0)
        for (int l = r; l < 8; ++l) lane[l] = lane[l] + 0.0;  // the vector tail's padding
    using checked::add;
    return add(add(add(lane[0], lane[4]), add(lane[2], lane[6])),
               add(add(lane[1], lane[5]), add(lane[3], lane[7])));
}

} // namespace ecgdsp
