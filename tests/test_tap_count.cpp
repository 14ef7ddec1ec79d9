/*
 * Checks that exact_tap_count multiplies pps by seconds and cuts the product toward zero as if it
 * had never been rounded. One table pins known results, a second lists inputs that must throw, and
 * a seeded random run compares the function with a long double product.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "dsp/tap_count.hpp"
#include "ecgdsp/ecgdsp.h"

using ecgdsp::exact_tap_count;

TEST(TapCount, TruncatesTheExactProduct) {
    // The double nearest to 0.3 lies slightly below it, so 500 x 0.3 is just under 150 and gives
    // 149, while a plain double product would round to 150. The double nearest to 0.2 lies
    // slightly above, so 500 x 0.2 gives 100.
    const struct {
        int pps;
        double seconds;
        int taps;
    } cases[] = {
        {500, 0.3, 149},  {250, 0.3, 74},   {1000, 0.3, 299}, {500, 0.6, 299},
        {500, 0.7, 349},  {500, 0.2, 100},  {360, 0.2, 72},   {500, 0.001, 0},
        {0, 123.0, 0},    {500, 0.0, 0},    {-500, 0.3, -149}, {500, -0.3, -149},
        {-500, -0.3, 149}, {1, 0x1p31, static_cast<int>(0x80000000u)},  // low 32 bits
        {1, 0x1p32 + 5, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exact_tap_count(c.pps, c.seconds), c.taps) << c.pps << " x " << c.seconds;
}

TEST(TapCount, NotANumberOrBeyondInt64IsInvalid) {
    const double inf = std::numeric_limits<double>::infinity();
    // Zero times infinity is not a number, so a zero pps does not rescue it. 2 x 2^62 is exactly
    // 2^63, one past the largest int64.
    const struct {
        int pps;
        double seconds;
    } cases[] = {{500, std::numeric_limits<double>::quiet_NaN()}, {500, inf}, {0, inf},
                 {-1, -inf}, {2, 0x1p62}, {1, 0x1p63}, {2147483647, 1e10}};
    for (const auto& c : cases)
        EXPECT_THROW(exact_tap_count(c.pps, c.seconds), ecgdsp::InvalidOperationError)
            << c.pps << " x " << c.seconds;
    EXPECT_EQ(exact_tap_count(-1, 0x1p63), 0);  // -2^63 is in range; low 32 bits are 0
}

// Where long double has a 64-bit significand, its product is exact for
// |pps| below 2^11, which cross-checks the integer method on random inputs.
TEST(TapCount, AgreesWithAnExtendedPrecisionProduct) {
    if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "long double is not extended precision here";
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> pps(-2047, 2047);
    std::uniform_real_distribution<double> sec(-4.0, 4.0);
    for (int i = 0; i < 200000; ++i) {
        const int p = pps(rng);
        const double s = sec(rng);
        const long double exact = static_cast<long double>(p) * s;
        ASSERT_EQ(exact_tap_count(p, s), static_cast<int>(static_cast<long long>(exact)))
            << p << " x " << s;
    }
}
