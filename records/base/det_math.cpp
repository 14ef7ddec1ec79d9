#include "records/base/det_math.hpp"

#include <cmath>

namespace ecgtool {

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
    const double x = f * 6.283185307179586;  // in [0, pi/2]
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 11; ++n) {
        term = -term * x2 / ((2 * n) * (2 * n + 1));
        sum = sum + term;
    }
    return sign * sum;
}

} // namespace ecgtool
