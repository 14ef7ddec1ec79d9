// Conversion of a computed value back into a 16-bit sample.
#pragma once

#include "dsp/checked_math.hpp"

namespace ecgdsp {

// Truncates toward zero and saturates to the 16-bit range, so that a value
// beyond full scale keeps its sign (40000 -> 32767, -3.7 -> -3). A NaN or a
// value outside the signed 64-bit range is an invalid operation.
//
// Only 32-bit conversions are used: on 32-bit x86 a 64-bit one would go
// through the x87 unit and its control word.
inline short to_sample(double v) {
    if (v > -32769.0 && v < 32768.0) return static_cast<short>(static_cast<int>(v));
    if (!checked::fits_int64(v)) checked::invalid();
    return v > 0 ? 32767 : -32768;
}

// The same for a value known to be a number within the signed 64-bit range:
// saturate, then truncate, without branches.
inline short to_sample_in_range(double v) {
    v = v < -32768.0 ? -32768.0 : (v > 32767.0 ? 32767.0 : v);
    return static_cast<short>(static_cast<int>(v));
}

} // namespace ecgdsp
