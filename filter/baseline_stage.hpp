// The baseline stage of whole-record and streaming filtering: a first-order
// recursive estimate B of the channel's slow components, of which 20 times
// is subtracted from the signal.
#pragma once

#include "dsp/checked_math.hpp"
#include "dsp/sample.hpp"

namespace ecgdsp {

// Arithmetic of the checked form: every operation raises where it would
// divide by zero, overflow or form an invalid value (also the conversion to a
// 16-bit sample).
struct CheckedArithmetic {
    static short sample(double v) { return to_sample(v); }
    static double add(double a, double b) { return checked::add(a, b); }
    static double sub(double a, double b) { return checked::sub(a, b); }
    static double mul(double a, double b) { return checked::mul(a, b); }
    static double div(double a, double b) { return checked::div(a, b); }
};

// Arithmetic of the unchecked form: the plain IEEE operations, which give
// the checked results wherever those do not raise, and the conversion to a
// sample for values known to be in range.
struct PlainArithmetic {
    static short sample(double v) { return to_sample_in_range(v); }
    static double add(double a, double b) { return a + b; }
    static double sub(double a, double b) { return a - b; }
    static double mul(double a, double b) { return a * b; }
    static double div(double a, double b) { return a / b; }
};

// output(y) = y - 20 B; update(u): D = (u - z) - B, then B = D / K + B.
// Whole-record filtering feeds back the stored 16-bit sample of the output,
// streaming the unrounded output itself. The state is held by value (so that
// it stays in registers in the loops); callers keep it between calls. In the
// checked arithmetic a failing update has D set and B as it was.
// kZeroIsZero leaves out the subtraction of a zero level known to be +0 or
// -0, which gives u itself for every u but -0 (u - 0 == u); only for a u
// that is a stored sample, never -0.
template <typename Arithmetic, bool kZeroIsZero = false>
class BaselineStage {
public:
    BaselineStage(double zero, double divisor, double baseline, double delta)
        : zero_(zero), divisor_(divisor), baseline_(baseline), delta_(delta) {}

    double output(double y) const { return Arithmetic::sub(y, Arithmetic::mul(20.0, baseline_)); }
    void update(double u) {
        delta_ = Arithmetic::sub(kZeroIsZero ? u : Arithmetic::sub(u, zero_), baseline_);
        baseline_ = Arithmetic::add(Arithmetic::div(delta_, divisor_), baseline_);
    }
    double baseline() const { return baseline_; }
    double delta() const { return delta_; }

private:
    double zero_;      // the channel's zero level z
    double divisor_;   // K
    double baseline_;  // B
    double delta_;     // D
};

// What is fed back into the update.
enum class Feedback {
    kStoredSample,  // the output's 16-bit sample, |u| <= 32768
    kOutput,        // the unrounded output u = y - 20 B
};

// The bounds of the proof below: on the zero level, on the estimate when
// the stage starts, and on the inputs.
constexpr double kExactZeroBound = 0x1p40;
constexpr double kExactBaselineBound = 0x1p44;
constexpr double kExactInputBound = 0x1p44;

// True when, for inputs y with |y| <= input_bound, no operation of the
// stage can raise, so that the plain arithmetic gives exactly the checked
// results, however many samples pass.
//
// Why: write g = 1 for the stored sample and g = 21 for the output (then
// u - z - B = (y - z) - 21 B). The update is B' = a B + c with a = 1 - g/K
// and c = (v - z) / K, v being the sample (g = 1) or y (g = 21). For
// K >= (g + 1) / 2, that is K >= 1 and K >= 11, |a| <= 1 - 1/K, so every
// estimate obeys |B| <= |B0| + max |c| / (1 - |a|) <= |B0| + max |v - z|
// (rounding adds a relative 2^-52 per sample, nothing at these margins).
// With |z| <= 2^40, |B0| <= 2^44 and input_bound <= 2^44 (the bounds
// above): |B| < 2^46,
// |20 B| < 2^51, |y - 20 B| < 2^52 and |D| < 2^53: all finite, no infinity
// meets another, no zero meets an infinity, and K >= 1 neither is zero nor
// lets D / K grow. A NaN K fails the comparison.
inline bool baseline_is_exact(double zero, double divisor, double baseline, Feedback feedback,
                              double input_bound) {
    const double min_divisor = feedback == Feedback::kStoredSample ? 1.0 : 11.0;
    return divisor >= min_divisor && zero >= -kExactZeroBound && zero <= kExactZeroBound &&
           baseline >= -kExactBaselineBound && baseline <= kExactBaselineBound &&
           input_bound <= kExactInputBound;
}

} // namespace ecgdsp
