// Element counts of arrays sized by a count that a caller may pass negative.
#pragma once

#include <cstddef>

namespace ecgdsp {

// n as an array size: nothing (0) for n <= 0.
inline std::size_t count_of(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

} // namespace ecgdsp
