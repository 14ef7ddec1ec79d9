// sin(pi*x) and cos(pi*x) from plain double arithmetic only, so that the
// designed filters are the same bytes on every platform and C library.
#pragma once

namespace ecgdsp {

double sin_pi(double x);
double cos_pi(double x);

} // namespace ecgdsp
