// The deterministic sine and cosine of the filter design against the C
// library (exp and the sine in turns, which the synthetic ECG uses, are
// tested with the records library).
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/det_math.hpp"

namespace ecgdsp {
namespace {

TEST(DetMath, SinPiAndCosPiAreAccurate) {
    // Against the extended-precision library functions with pi*x formed in
    // extended precision too (a double pi*x alone is off by up to 1e-15).
    const long double pi = 3.141592653589793238462643383279502884L;
    for (double x = -5.0; x <= 5.0; x += 0.001) {
        EXPECT_NEAR(sin_pi(x), static_cast<double>(std::sin(pi * x)), 3e-16) << x;
        EXPECT_NEAR(cos_pi(x), static_cast<double>(std::cos(pi * x)), 3e-16) << x;
    }
    EXPECT_EQ(sin_pi(1.0), 0.0);
    EXPECT_EQ(cos_pi(0.5), 0.0);
    EXPECT_EQ(cos_pi(2.0), 1.0);
}

} // namespace
} // namespace ecgdsp
