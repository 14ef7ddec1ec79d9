// The deterministic exp and sine in turns, which the synthetic ECG uses,
// against the C library.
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

} // namespace
} // namespace ecgdsp
