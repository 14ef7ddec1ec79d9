// Small helpers of the reliability tests: deterministic sample blocks and a
// progress recorder whose allocations the seam does not count.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "support/alloc_seam.hpp"
#include "support/progress_texts.hpp"
#include "support/signals.hpp"

namespace ecgdsp::reliability {

using ecgdsp::testing::noise;

// Collects progress texts; host-side work, so it runs outside the seam.
using Texts = ecgdsp::testing::BasicProgressTexts<seam::Pause>;
inline void* const kRecordTexts = Texts::callback();

// Bit pattern of a double, so that NaN and -0.0 compare as stored.
inline std::uint64_t bits(double v) {
    std::uint64_t b;
    static_assert(sizeof b == sizeof v);
    __builtin_memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace ecgdsp::reliability
