// Double arithmetic that reports division by zero, invalid operations and
// overflow as exceptions, detected before an operation could trap. The
// host's floating-point environment is never read or changed, so the
// library behaves the same whatever traps the host has enabled.
//
// Each operation returns exactly the IEEE double result of the plain
// operation whenever it does not throw. Quiet NaN operands propagate
// silently, as they do in hardware; only a NaN made from non-NaN operands
// is an invalid operation.
#pragma once

#include <cfloat>
#include <cmath>

#include "ecgdsp/exceptions.hpp"

namespace ecgdsp::checked {

[[noreturn]] inline void divide_by_zero() { throw DivideByZeroError(); }
[[noreturn]] inline void invalid() { throw InvalidOperationError(); }
[[noreturn]] inline void overflow() { throw OverflowError(); }

namespace detail {
// Above this magnitude a sum of two values may overflow.
constexpr double kAddSafe = 0x1p1022;
constexpr double kQuarterMax = DBL_MAX / 4;

inline int exponent_of(double a) {
    int e = 0;
    std::frexp(a, &e);  // |a| in [2^(e-1), 2^e)
    return e;
}
} // namespace detail

inline double add(double a, double b) {
    if (std::fabs(a) < detail::kAddSafe && std::fabs(b) < detail::kAddSafe) return a + b;
    if (std::isnan(a) || std::isnan(b)) return a + b;
    if (std::isinf(a) || std::isinf(b)) {
        if (std::isinf(a) && std::isinf(b) && std::signbit(a) != std::signbit(b)) invalid();
        return a + b;
    }
    // Scaling by 1/4 is exact at these magnitudes and commutes with rounding.
    const double q = std::ldexp(a, -2) + std::ldexp(b, -2);
    if (std::fabs(q) > detail::kQuarterMax) overflow();
    return a + b;
}

inline double sub(double a, double b) { return add(a, -b); }

inline double mul(double a, double b) {
    if (std::fabs(a) < 0x1p511 && std::fabs(b) < 0x1p511) return a * b;  // common case
    if (std::isnan(a) || std::isnan(b)) return a * b;
    if (std::isinf(a) || std::isinf(b)) {
        if (a == 0 || b == 0) invalid();
        return a * b;
    }
    if (a == 0 || b == 0) return a * b;
    const int e = detail::exponent_of(a) + detail::exponent_of(b);
    if (e <= 1023) return a * b;  // |a*b| < 2^1023
    if (e > 1025) overflow();     // |a*b| >= 2^1024
    const double q = std::ldexp(a, -2) * b;
    if (std::fabs(q) > detail::kQuarterMax) overflow();
    return a * b;
}

inline double div(double a, double b) {
    if (std::fabs(a) < 0x1p511 && std::fabs(b) > 0x1p-511 && std::fabs(b) < 0x1p1023)
        return a / b;  // common case: |a/b| < 2^1022
    if (std::isnan(a) || std::isnan(b)) return a / b;
    if (b == 0) {
        if (a == 0) invalid();
        if (std::isinf(a)) return a / b;
        divide_by_zero();
    }
    if (std::isinf(a)) {
        if (std::isinf(b)) invalid();
        return a / b;
    }
    if (std::isinf(b) || a == 0) return a / b;
    const int e = detail::exponent_of(a) - detail::exponent_of(b);
    if (e <= 1022) return a / b;  // |a/b| < 2^1023
    if (e > 1025) overflow();
    const double q = std::ldexp(a, -2) / b;
    if (std::fabs(q) > detail::kQuarterMax) overflow();
    return a / b;
}

// Whether a value converts to a signed 64-bit integer by truncation toward
// zero; converting a NaN or a value outside that range is an invalid
// operation.
inline bool fits_int64(double v) { return v >= -0x1p63 && v < 0x1p63; }  // false for NaN

} // namespace ecgdsp::checked
