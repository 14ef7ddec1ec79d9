#include "records/model/stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ecgtool {

namespace {

// Unsigned 128-bit integers, as far as the deviation sum needs them (also on
// 32-bit hosts, which have no 128-bit type).
struct U128 {
    std::uint64_t hi, lo;
};

U128 mul(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
}

U128 sub(U128 a, U128 b) { return {a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo}; }

// Rounded once to the nearest double: the value shifted into 64 bits with
// every bit shifted out kept as a sticky low bit, which a 64-bit to double
// conversion then rounds correctly.
double to_double(U128 v) {
    int shift = 0;
    while (v.hi != 0) {
        const std::uint64_t sticky = v.lo & 1;
        v.lo = (v.lo >> 1) | (v.hi << 63) | sticky;
        v.hi >>= 1;
        ++shift;
    }
    return std::ldexp(static_cast<double>(v.lo), shift);
}

std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

} // namespace

void add_channel(ErrorSums& s, const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& r, int channels,
                 int c) {
    const std::size_t frames = std::min(x.size(), r.size()) / static_cast<std::size_t>(channels);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t i = k * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        const std::int64_t xv = x[i], e = xv - r[i];
        s.sum_x += xv;
        s.sum_x2 += xv * xv;
        s.sum_err2 += e * e;
        s.max_err = std::max(s.max_err, static_cast<int>(std::llabs(e)));
    }
    s.n += static_cast<std::int64_t>(frames);
}

void finish_deviation(ErrorSums& s) {
    // n sum x^2 - (sum x)^2 (never negative) in 128 bits is exact; rounded
    // once, divided by n once.
    s.dev2 = 0;
    if (s.n > 0) {
        const U128 num = sub(mul(magnitude(s.n), magnitude(s.sum_x2)), mul(magnitude(s.sum_x), magnitude(s.sum_x)));
        s.dev2 = to_double(num) / static_cast<double>(s.n);
    }
}

ErrorSums compare_channel(const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& r, int channels,
                          int c) {
    ErrorSums s;
    add_channel(s, x, r, channels, c);
    finish_deviation(s);
    return s;
}

void ErrorSums::add(const ErrorSums& o) {
    n += o.n;
    sum_x += o.sum_x;
    sum_x2 += o.sum_x2;
    sum_err2 += o.sum_err2;
    max_err = std::max(max_err, o.max_err);
    dev2 += o.dev2;
}

double ErrorSums::prd() const {
    if (sum_x2 == 0) return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * std::sqrt(static_cast<double>(sum_err2) / static_cast<double>(sum_x2));
}

double ErrorSums::prdn() const {
    if (!(dev2 > 0)) return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * std::sqrt(static_cast<double>(sum_err2) / dev2);
}

} // namespace ecgtool
