// Tap count of an FIR whose length is given in seconds.
#pragma once

namespace ecgdsp {

// The truncation toward zero of the exact product pps * seconds, taken as a
// 64-bit integer of which the low 32 bits form the signed result. The
// product is formed in integer arithmetic, so it is exact on every platform
// (500 * 0.3 gives 149: the double nearest to 0.3 lies below 0.3). A product
// that is not a number or lies outside the signed 64-bit range raises
// InvalidOperationError.
int exact_tap_count(int pps, double seconds);

} // namespace ecgdsp
