// Deterministic math: sin, cos and exp from IEEE additions, multiplications
// and divisions only (no C library transcendental function, whose last bits
// differ between libraries), so that the designed filters and the
// synthetic recordings are the same bytes on every platform.
#pragma once

namespace ecgdsp {

// pi as the nearest double.
constexpr double kPi = 3.141592653589793238462643383279502884;

// sin(pi*x) and cos(pi*x), for the filter design.
double sin_pi(double x);
double cos_pi(double x);

// e^x, relative error below 1e-15; 0 below -745.
double det_exp(double x);

// sin(2 pi t): t in turns, absolute error below 1e-15.
double det_sin_turns(double t);

} // namespace ecgdsp
