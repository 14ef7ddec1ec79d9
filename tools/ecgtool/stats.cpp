/*
 * Gathers error sums for one channel of two interleaved traces and derives percentage differences
 * from them. Keeping sums rather than percentages lets add() pool leads before prd() or prdn()
 * takes the root.
 */
#include "stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ecgtool {

ErrorSums compare_channel(const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& r, int channels,
                          int c) {
    ErrorSums s;
    // Traces of unequal length are compared over their common whole frames.
    const std::size_t frames = std::min(x.size(), r.size()) / static_cast<std::size_t>(channels);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t i = k * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        const std::int64_t xv = x[i], e = xv - r[i];
        s.sum_x += xv;
        s.sum_x2 += xv * xv;
        s.sum_err2 += e * e;
        s.max_err = std::max(s.max_err, static_cast<int>(std::llabs(e)));
    }
    s.n = static_cast<std::int64_t>(frames);
    // n sum x^2 - (sum x)^2 in 128 bits is exact; divided by n once.
    if (s.n > 0) {
        // For samples 1, 2, 3 this is 3 * 14 - 36 = 6, and 6 / 3 gives 2, the squared deviation
        // from the mean.
        const __int128 num = static_cast<__int128>(s.n) * s.sum_x2 - static_cast<__int128>(s.sum_x) * s.sum_x;
        s.dev2 = static_cast<double>(num) / static_cast<double>(s.n);
    }
    return s;
}

void ErrorSums::add(const ErrorSums& o) {
    n += o.n;
    sum_x += o.sum_x;
    sum_x2 += o.sum_x2;
    sum_err2 += o.sum_err2;
    max_err = std::max(max_err, o.max_err);
    // Summed, not recomputed from the pooled sums, so each lead keeps its own mean and offsets
    // between leads do not count as signal.
    dev2 += o.dev2;
}

double ErrorSums::prd() const {
    if (sum_x2 == 0) return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * std::sqrt(static_cast<double>(sum_err2) / static_cast<double>(sum_x2));
}

double ErrorSums::prdn() const {
    // A constant or empty signal has no deviation to divide by, so the result is NaN.
    if (!(dev2 > 0)) return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * std::sqrt(static_cast<double>(sum_err2) / dev2);
}

} // namespace ecgtool
