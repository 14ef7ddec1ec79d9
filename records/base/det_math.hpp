// exp and sin from IEEE additions, multiplications and divisions only, so
// that the synthetic recording has the same bits on every machine (the C
// libraries' transcendental functions differ in their last bits).
#pragma once

namespace ecgtool {

// e^x, relative error below 1e-15; 0 below -745.
double det_exp(double x);

// sin(2 pi t): t in turns, absolute error below 1e-15.
double det_sin_turns(double t);

} // namespace ecgtool
