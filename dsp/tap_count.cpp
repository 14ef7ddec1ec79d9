#include "dsp/tap_count.hpp"

#include <cmath>
#include <cstdint>

#include "dsp/checked_math.hpp"

namespace ecgdsp {

namespace {

// 128-bit unsigned value as two 64-bit halves (no __int128 on 32-bit targets).
struct U128 {
    std::uint64_t hi;
    std::uint64_t lo;
};

U128 mul_64x32(std::uint64_t m, std::uint32_t a) {
    const std::uint64_t lo = (m & 0xFFFFFFFFu) * a;
    const std::uint64_t mid = (m >> 32) * a + (lo >> 32);
    return {mid >> 32, (mid << 32) | (lo & 0xFFFFFFFFu)};
}

U128 shift_right(U128 v, int s) {
    if (s >= 128) return {0, 0};
    if (s >= 64) return {0, v.hi >> (s - 64)};
    if (s == 0) return v;
    return {v.hi >> s, (v.lo >> s) | (v.hi << (64 - s))};
}

} // namespace

int exact_tap_count(int pps, double seconds) {
    if (!std::isfinite(seconds)) checked::invalid();  // inf*0 and inf*n alike
    if (pps == 0 || seconds == 0) return 0;

    const bool negative = (pps < 0) != std::signbit(seconds);
    const std::uint32_t a =
        pps < 0 ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(pps))
                : static_cast<std::uint32_t>(pps);

    // |seconds| = m * 2^e with m a 53-bit integer.
    int e = 0;
    const double frac = std::frexp(std::fabs(seconds), &e);  // [0.5, 1)
    // In two exact parts below 2^27, so that only 32-bit conversions are
    // used (a 64-bit one would go through the x87 unit on 32-bit x86).
    const double m_hi = std::floor(std::ldexp(frac, 27));
    const double m_lo = std::ldexp(frac, 53) - std::ldexp(m_hi, 26);
    const std::uint64_t m = (static_cast<std::uint64_t>(static_cast<std::int32_t>(m_hi)) << 26) |
                            static_cast<std::uint64_t>(static_cast<std::int32_t>(m_lo));
    e -= 53;

    U128 p = mul_64x32(m, a);  // below 2^85
    if (e >= 0) {
        // Any left shift of a non-zero product beyond 63 bits is out of range.
        if (e >= 64 || p.hi != 0 || (e > 0 && (p.lo >> (64 - e)) != 0)) checked::invalid();
        p.lo <<= e;
    } else {
        p = shift_right(p, -e);  // truncation of the magnitude: toward zero
    }
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    if (p.hi != 0 || p.lo > limit) checked::invalid();

    // Low 32 bits of the signed 64-bit value, as two's complement.
    const std::uint64_t bits = negative ? (0 - p.lo) : p.lo;
    const auto low = static_cast<std::uint32_t>(bits);
    return low <= 0x7FFFFFFFu ? static_cast<int>(low)
                              : -static_cast<int>(0xFFFFFFFFu - low) - 1;
}

} // namespace ecgdsp
