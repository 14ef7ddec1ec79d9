/*
 * Checks the checked arithmetic against plain double arithmetic, and the conversion of doubles to
 * 16-bit samples at its limits. Each table row goes through run, which turns the exception thrown,
 * if one is, into an Outcome; where a value is both expected and returned, plain computes the same
 * operation for comparison.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "dsp/checked_math.hpp"
#include "dsp/sample.hpp"

using namespace ecgdsp;

namespace {

enum class Outcome { Value, DivByZero, Invalid, Overflow };

struct Case {
    char op;
    double a, b;
    Outcome outcome;
};

// result is assigned only when the operation returns; after an exception it keeps the caller's
// value.
Outcome run(const Case& c, double& result) {
    try {
        switch (c.op) {
            case '+': result = checked::add(c.a, c.b); break;
            case '-': result = checked::sub(c.a, c.b); break;
            case '*': result = checked::mul(c.a, c.b); break;
            default: result = checked::div(c.a, c.b); break;
        }
        return Outcome::Value;
    } catch (const DivideByZeroError&) {
        return Outcome::DivByZero;
    } catch (const InvalidOperationError&) {
        return Outcome::Invalid;
    } catch (const OverflowError&) {
        return Outcome::Overflow;
    }
}

double plain(const Case& c) {
    switch (c.op) {
        case '+': return c.a + c.b;
        case '-': return c.a - c.b;
        case '*': return c.a * c.b;
        default: return c.a / c.b;
    }
}

} // namespace

TEST(CheckedMath, DetectsTheTrappingConditionsAndOtherwiseMatchesPlainArithmetic) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinite operands give infinite results without an overflow, and inf / 0 is no division by
    // zero, as in IEEE 754. The smallest subnormal, 2^-1074, probes the quotient's limit: 2^-50
    // divided by it is 2^1024, just out of range, while 2^-51 gives 2^1023, which fits.
    const Case cases[] = {
        {'+', 1.5, 2.25, Outcome::Value},
        {'+', DBL_MAX, DBL_MAX, Outcome::Overflow},
        {'+', DBL_MAX, -DBL_MAX, Outcome::Value},
        {'+', DBL_MAX, 0x1p970, Outcome::Overflow},  // half an ulp: ties to even, 2^1024
        {'+', DBL_MAX, 0x1p969, Outcome::Value},     // below half an ulp: stays DBL_MAX
        {'+', inf, -inf, Outcome::Invalid},
        {'+', inf, 1.0, Outcome::Value},
        {'+', nan, 1.0, Outcome::Value},  // quiet NaN propagates silently
        {'-', inf, inf, Outcome::Invalid},
        {'-', -DBL_MAX, DBL_MAX, Outcome::Overflow},
        {'*', 0x1p600, 0x1p500, Outcome::Overflow},
        {'*', 0x1p600, 0x1p400, Outcome::Value},
        {'*', DBL_MAX, 1.0 + DBL_EPSILON, Outcome::Overflow},
        {'*', DBL_MAX, 1.0, Outcome::Value},
        {'*', 0.0, inf, Outcome::Invalid},
        {'*', -0.0, 3.0, Outcome::Value},
        {'/', 1.0, 0.0, Outcome::DivByZero},
        {'/', -5.0, -0.0, Outcome::DivByZero},
        {'/', 0.0, 0.0, Outcome::Invalid},
        {'/', inf, 0.0, Outcome::Value},
        {'/', nan, 0.0, Outcome::Value},
        {'/', inf, inf, Outcome::Invalid},
        {'/', 1.0, 0x1p-1074, Outcome::Overflow},
        {'/', 0x1p-50, 0x1p-1074, Outcome::Overflow},  // exactly 2^1024
        {'/', 0x1p-51, 0x1p-1074, Outcome::Value},
        {'/', DBL_MAX, 0.5, Outcome::Overflow},
        {'/', DBL_MAX, 1.0, Outcome::Value},
        {'/', 3.0, 7.0, Outcome::Value},
    };
    for (const Case& c : cases) {
        double r = 0;
        const Outcome got = run(c, r);
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.outcome))
            << c.a << ' ' << c.op << ' ' << c.b;
        // A wrong outcome has been reported above, and r may then still be the initial 0.
        if (got == Outcome::Value && c.outcome == Outcome::Value) {
            const double want = plain(c);
            // NaN compares unequal to itself, so it needs its own test.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(r));
            } else {
                EXPECT_EQ(r, want) << c.a << ' ' << c.op << ' ' << c.b;
                // Equality cannot tell -0.0 from 0.0; the row -0.0 * 3.0 needs the sign compared
                // as well.
                EXPECT_EQ(std::signbit(r), std::signbit(want));
            }
        }
    }
}

// Saturation starts inside the int64 range: 1e18 and -2^63, the lowest int64, still convert and
// are then clamped.
TEST(SampleConversion, TruncatesTowardZeroAndSaturates) {
    const struct {
        double in;
        short out;
    } cases[] = {{-3.7, -3}, {3.7, 3}, {40000.0, 32767}, {-40000.0, -32768}, {32767.9, 32767},
                 {-32768.9, -32768}, {-0.0, 0}, {1e18, 32767}, {-0x1p63, -32768}};
    for (const auto& c : cases) EXPECT_EQ(to_sample(c.in), c.out) << c.in;
}

// The limits are not symmetric: 2^63 is one above the largest int64 and throws, while -2^63 is
// accepted in the test above.
TEST(SampleConversion, NaNAndValuesBeyondTheInt64RangeAreInvalid) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(), 0x1p63, -0x1p64,
                     std::numeric_limits<double>::infinity()})
        EXPECT_THROW(to_sample(v), InvalidOperationError) << v;
}
