// The channel pass of whole-record filtering (optional low-pass, then the
// baseline stage) for parameters under which no step can fail, so that it
// runs without per-operation checks and with the FIR inlined into the loop.
#pragma once

#include <cstddef>

#include "dsp/fir.hpp"

namespace ecgdsp {

struct BaselineChannel {
    double zero;      // the channel's zero level
    double divisor;   // K of the baseline update
    double baseline;  // running estimate, in and out
    double delta;     // last difference, in and out
};

// True when neither the low-pass (fir, or null for none) nor the baseline
// stage can overflow or form an invalid value: a divisor of at least 1 keeps
// the estimate within the zero level plus full scale, because the stored
// sample saturates.
bool baseline_pass_is_exact(const FirState* fir, const BaselineChannel& ch);

// Filters frames samples at first[k * stride] in place: y = FIR(x) (or x),
// s = sample(y - 20 B), D = (s - zero) - B, B = D / K + B. Bit for bit what
// the checked per-sample form gives; only for baseline_pass_is_exact.
void baseline_pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames,
                   BaselineChannel& ch);

} // namespace ecgdsp
