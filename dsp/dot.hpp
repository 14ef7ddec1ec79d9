// The FIR dot product: a fixed summation tree, vectorised.
#pragma once

namespace ecgdsp {

// Lanes of the summation tree; FIR states pad their taps to a multiple.
constexpr int kDotLanes = 8;

// sum over k of h[k] * x[k], k from 0 to n-1. Term k goes into lane k mod 8
// for the whole groups of eight and the remaining terms into lanes 0, 1, ...
// Lanes are combined as ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)).
// The tree does not depend on the instruction set chosen at run time, so
// results are the same everywhere.
double dot(const double* h, const double* x, int n);

// Outputs of the block kernel, which computes several windows per pass over
// the taps.
constexpr int kDotBlock = 56;

// The same tree for kDotBlock consecutive windows: out[i] = dot(h, x + i, n).
void dot_block(const double* h, const double* x, int n, double* out);

// The same tree with every product and sum checked for overflow and invalid
// operations (raising the library's floating-point errors). The first skip
// terms belong to zero taps that only pad the filter: they are added as the
// vector path adds them where x is finite and left out where it is not.
double dot_checked(const double* h, const double* x, int n, int skip = 0);

} // namespace ecgdsp
