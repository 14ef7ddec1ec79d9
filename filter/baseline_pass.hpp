// One channel of whole-record filtering: the low-pass, then the baseline
// stage, in place.
#pragma once

#include <cstddef>

#include "dsp/fir.hpp"
#include "filter/baseline_stage.hpp"

namespace ecgdsp {

// A channel's baseline stage between calls.
struct BaselineChannel {
    double zero;      // z
    double divisor;   // K
    double baseline;  // B, in and out
    double delta;     // D, in and out
};

// Filters frames samples at first[k * stride] in place through fir (null:
// no low-pass) and the baseline stage (null: none), storing each result as a
// 16-bit sample; the stage's update takes the stored sample. Runs in the
// plain arithmetic where baseline_is_exact holds, else in the checked one,
// where a failure leaves the samples as far as they were written (and the
// channel's state as it was).
void baseline_pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames,
                   BaselineChannel* channel);

} // namespace ecgdsp
