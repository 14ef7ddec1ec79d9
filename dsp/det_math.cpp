#include "dsp/det_math.hpp"

#include <cmath>
#include <cstddef>

namespace ecgdsp {

namespace {

// Horner's rule in a fixed order: ((c[0] t2 + c[1]) t2 + c[2]) ...
template <std::size_t N>
double horner(double t2, const double (&c)[N]) {
    double v = c[0];
    for (std::size_t k = 1; k < N; ++k) v = v * t2 + c[k];
    return v;
}

// Taylor series of sin and cos on |t| <= pi/4; the first term left out is
// below 1e-18.
// The coefficients stand in columns.
// clang-format off
double sin_poly(double t) {
    static constexpr double c[] = {-1.0 / 355687428096000.0,  // -1/17!
                                   1.0 / 1307674368000.0,    -1.0 / 6227020800.0,
                                   1.0 / 39916800.0,         -1.0 / 362880.0,
                                   1.0 / 5040.0,             -1.0 / 120.0,
                                   1.0 / 6.0};               // 1/3!
    const double t2 = t * t;
    return t - t * t2 * horner(t2, c);
}

double cos_poly(double t) {
    static constexpr double c[] = {1.0 / 6402373705728000.0,  // 1/18!
                                   -1.0 / 20922789888000.0,  1.0 / 87178291200.0,
                                   -1.0 / 479001600.0,       1.0 / 3628800.0,
                                   -1.0 / 40320.0,           1.0 / 720.0,
                                   -1.0 / 24.0,              0.5};  // 1/2!
    const double t2 = t * t;
    return 1.0 - t2 * horner(t2, c);
}
// clang-format on

// For x >= 0: x = r + q/2 (mod 2) with r in [-1/4, 1/4]; fmod and the
// subtraction of a nearby multiple of 1/2 are exact.
void reduce(double x, double& r, int& q) {
    const double y = std::fmod(x, 2.0);
    const double k = std::floor(y * 2.0 + 0.5);
    r = y - k * 0.5;
    q = static_cast<int>(k) & 3;
}

// sin(pi x + quarter pi/2) for x >= 0 (quarter 1 gives cos(pi x)): with
// x = r + q/2 and t = pi r, +-sin t or +-cos t by the quadrant q + quarter.
double sin_pi_quadrant(double x, int quarter) {
    double r = 0;
    int q = 0;
    reduce(x, r, q);
    const double t = r * kPi;
    switch ((q + quarter) & 3) {
        case 0: return sin_poly(t);
        case 1: return cos_poly(t);
        case 2: return -sin_poly(t);
        default: return -cos_poly(t);
    }
}

} // namespace

double sin_pi(double x) {
    if (!std::isfinite(x)) return x - x;
    if (x < 0) return -sin_pi(-x);
    return sin_pi_quadrant(x, 0);
}

double cos_pi(double x) {
    if (!std::isfinite(x)) return x - x;
    return sin_pi_quadrant(std::fabs(x), 1);
}

double det_exp(double x) {
    if (x < -745.0) return 0.0;
    if (x > 709.0) return HUGE_VAL;
    // x = k ln2 + r, |r| <= ln2 / 2; ln2 split so that k * hi is exact.
    const double ln2_hi = 6.93147180369123816490e-01;
    const double ln2_lo = 1.90821492927058770002e-10;
    const double k = std::floor(x * 1.44269504088896338700 + 0.5);
    const double r = (x - k * ln2_hi) - k * ln2_lo;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 17; ++n) {
        term = term * r / n;
        sum = sum + term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

double det_sin_turns(double t) {
    double f = t - std::floor(t); // exact, in [0, 1)
    double sign = 1.0;
    if (f >= 0.5) f = f - 0.5, sign = -1.0; // sin(x + pi) = -sin(x)
    if (f > 0.25) f = 0.5 - f;              // sin(pi - x) = sin(x)
    const double x = f * 6.283185307179586; // in [0, pi/2]
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 11; ++n) {
        term = -term * x2 / ((2 * n) * (2 * n + 1));
        sum = sum + term;
    }
    return sign * sum;
}

} // namespace ecgdsp
