// The FIR dot product: a fixed summation tree, vectorised.
#pragma once

namespace ecgdsp {

// sum over k of h[k] * x[k], k from 0 to n-1. Terms are added into eight
// lanes (term k into lane k mod 8 for the whole groups of eight, the
// remaining terms into lanes 0, 1, ...), lanes combined as
// ((l0+l4)+(l2+l6)) + ((l1+l5)+(l3+l7)). The tree does not depend on the
// instruction set chosen at run time, so results are the same everywhere.
double dot(const double* h, const double* x, int n);

// The same tree for four consecutive windows: out[i] = dot(h, x + i, n).
void dot4(const double* h, const double* x, int n, double* out);

// The same tree with every product and sum checked for overflow and
// invalid operations (raising the library's floating-point errors).
double dot_checked(const double* h, const double* x, int n);

} // namespace ecgdsp
