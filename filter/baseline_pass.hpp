// One channel of whole-record filtering: the low-pass, then the baseline
// stage, in place.
#pragma once

#include <cstddef>

#include "dsp/fir.hpp"
#include "filter/baseline_stage.hpp"

namespace ecgdsp {

// Filters frames samples at first[k * stride] in place through fir (null:
// no low-pass) and the baseline stage (null: none), storing each result as a
// 16-bit sample; the stage's update takes the stored sample. Runs in the
// plain arithmetic where baseline_is_exact holds, else in the checked one,
// where a failure leaves the samples and the stage's state as far as they
// were written.
void baseline_pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames,
                   const BaselineState* stage);

} // namespace ecgdsp
