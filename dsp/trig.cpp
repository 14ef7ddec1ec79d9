#include "dsp/trig.hpp"

#include <cmath>

namespace ecgdsp {

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;

// Taylor series of sin and cos on |t| <= pi/4, evaluated by Horner's rule in
// a fixed order; the first term left out is below 1e-18.
double sin_poly(double t) {
    const double t2 = t * t;
    double s = -1.0 / 355687428096000.0;  // -1/17!
    s = s * t2 + 1.0 / 1307674368000.0;   // 1/15!
    s = s * t2 - 1.0 / 6227020800.0;      // 1/13!
    s = s * t2 + 1.0 / 39916800.0;        // 1/11!
    s = s * t2 - 1.0 / 362880.0;          // 1/9!
    s = s * t2 + 1.0 / 5040.0;            // 1/7!
    s = s * t2 - 1.0 / 120.0;             // 1/5!
    s = s * t2 + 1.0 / 6.0;               // 1/3!
    return t - t * t2 * s;
}

double cos_poly(double t) {
    const double t2 = t * t;
    double c = 1.0 / 6402373705728000.0;  // 1/18!
    c = c * t2 - 1.0 / 20922789888000.0;  // 1/16!
    c = c * t2 + 1.0 / 87178291200.0;     // 1/14!
    c = c * t2 - 1.0 / 479001600.0;       // 1/12!
    c = c * t2 + 1.0 / 3628800.0;         // 1/10!
    c = c * t2 - 1.0 / 40320.0;           // 1/8!
    c = c * t2 + 1.0 / 720.0;             // 1/6!
    c = c * t2 - 1.0 / 24.0;              // 1/4!
    c = c * t2 + 0.5;                     // 1/2!
    return 1.0 - t2 * c;
}

// For x >= 0: x = r + q/2 (mod 2) with r in [-1/4, 1/4]; fmod and the
// subtraction of a nearby multiple of 1/2 are exact.
void reduce(double x, double& r, int& q) {
    const double y = std::fmod(x, 2.0);
    const double k = std::floor(y * 2.0 + 0.5);
    r = y - k * 0.5;
    q = static_cast<int>(k) & 3;
}

} // namespace

double sin_pi(double x) {
    if (!std::isfinite(x)) return x - x;
    if (x < 0) return -sin_pi(-x);
    double r = 0;
    int q = 0;
    reduce(x, r, q);
    const double t = r * kPi;
    switch (q) {
        case 0: return sin_poly(t);
        case 1: return cos_poly(t);
        case 2: return -sin_poly(t);
        default: return -cos_poly(t);
    }
}

double cos_pi(double x) {
    if (!std::isfinite(x)) return x - x;
    if (x < 0) x = -x;
    double r = 0;
    int q = 0;
    reduce(x, r, q);
    const double t = r * kPi;
    switch (q) {
        case 0: return cos_poly(t);
        case 1: return -sin_poly(t);
        case 2: return -cos_poly(t);
        default: return sin_poly(t);
    }
}

} // namespace ecgdsp
