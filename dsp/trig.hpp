// sin(pi*x) and cos(pi*x) from plain double arithmetic only, so that the
// designed filters are the same bytes on every platform and C library.
#pragma once

namespace ecgdsp {

// pi as the nearest double.
constexpr double kPi = 3.141592653589793238462643383279502884;

double sin_pi(double x);
double cos_pi(double x);

} // namespace ecgdsp
