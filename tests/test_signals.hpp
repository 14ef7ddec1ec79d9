// Test signals shared by the test binaries.
#pragma once

#include <random>
#include <vector>

namespace ecgdsp::testing {

// n uniformly distributed samples in -amp .. amp, the same for a seed.
inline std::vector<short> noise(std::size_t n, unsigned seed, int amp = 3000) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amp, amp);
    std::vector<short> v(n);
    for (short& s : v) s = static_cast<short>(d(rng));
    return v;
}

} // namespace ecgdsp::testing
