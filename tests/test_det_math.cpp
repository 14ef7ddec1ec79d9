// The deterministic math against the C library.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/det_math.hpp"

namespace ecgdsp {
namespace {

// Not every C library defines M_PI in standard C++ mode (MinGW does not).
constexpr double kPi = 3.14159265358979323846;

TEST(DetMath, ExpAndSinAgreeWithTheCLibrary) {
    for (double x = -700; x <= 700; x += 0.37) {
        EXPECT_NEAR(det_exp(x) / std::exp(x), 1.0, 2e-15) << x;
    }
    for (double x : {0.0, -1e-300, 1e-10, -0.5, 0.5}) EXPECT_NEAR(det_exp(x), std::exp(x), 1e-15);
    EXPECT_EQ(det_exp(-800), 0.0);
    for (double t = -30; t <= 30; t += 0.0137) {
        // The reference's own argument 2 pi t carries a rounding error of about |t| 1e-15.
        EXPECT_NEAR(det_sin_turns(t), std::sin(2 * kPi * t), 1e-15 * (2 + 3 * std::fabs(t))) << t;
    }
}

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
