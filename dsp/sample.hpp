// Conversion of a computed value back into a 16-bit sample.
#pragma once

#include <cstdint>

#include "dsp/checked_math.hpp"

namespace ecgdsp {

// Truncates toward zero and saturates to the 16-bit range, so that a value
// beyond full scale keeps its sign (40000 -> 32767, -3.7 -> -3). A NaN or a
// value outside the signed 64-bit range is an invalid operation.
inline short to_sample(double v) {
    if (v > -32769.0 && v < 32768.0) return static_cast<short>(static_cast<int>(v));
    const std::int64_t t = checked::to_int64(v);
    if (t > 32767) return 32767;
    if (t < -32768) return -32768;
    return static_cast<short>(t);
}

} // namespace ecgdsp
