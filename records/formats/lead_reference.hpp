// The reference of a lead in the exact codings (formats/lossless_codec.hpp,
// formats/exact_codec.hpp): a sum of one or two earlier leads of the same
// frame with weights in halves, which the lead is coded against, so that
// III, aVR, aVL and aVF of a 12-lead record leave only their rounding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ecgtool {

constexpr std::uint8_t kNoChannel = 255;
constexpr int kMaxWeight = 8;        // halves
constexpr int kSearchWeight = 4;     // halves the encoders try: -2 .. 2
constexpr int kReferenceSources = 4; // pairs are sought among the first channels

struct Reference {
    std::uint8_t a = kNoChannel, b = kNoChannel;
    std::int8_t wa = 0, wb = 0;
    bool none() const { return a == kNoChannel; }
    // Whether channel c may have it: earlier channels, weights in range, a
    // weight only for a channel given.
    bool fits(std::size_t c) const {
        const bool bad_a = !none() && (a >= c || wa < -kMaxWeight || wa > kMaxWeight);
        const bool bad_b = b != kNoChannel && (none() || b >= c || wb < -kMaxWeight || wb > kMaxWeight);
        return !(bad_a || bad_b || (none() && wa != 0) || (b == kNoChannel && wb != 0));
    }
};

// The reference of channel c of the least cost(r) (an unsigned sum): of
// one earlier channel, or of two among the first kReferenceSources, with
// weights -kSearchWeight .. kSearchWeight, tried in that order; none where
// none costs less than no reference.
template <typename Cost>
Reference cheapest_reference(std::size_t c, const Cost& cost) {
    Reference best;
    const auto none_cost = cost(best);
    auto best_cost = none_cost;
    for (std::size_t a = 0; a < c; ++a) {
        for (int wa = -kSearchWeight; wa <= kSearchWeight; ++wa) {
            if (wa == 0) continue;
            Reference r;
            r.a = static_cast<std::uint8_t>(a), r.wa = static_cast<std::int8_t>(wa);
            const auto single = cost(r);
            if (single < best_cost) best_cost = single, best = r;
            if (a >= static_cast<std::size_t>(kReferenceSources)) continue;
            for (std::size_t b = a + 1; b < std::min<std::size_t>(c, kReferenceSources); ++b) {
                for (int wb = -kSearchWeight; wb <= kSearchWeight; ++wb) {
                    if (wb == 0) continue;
                    r.b = static_cast<std::uint8_t>(b), r.wb = static_cast<std::int8_t>(wb);
                    const auto pair = cost(r);
                    if (pair < best_cost) best_cost = pair, best = r;
                }
                r.b = kNoChannel, r.wb = 0;
            }
        }
    }
    return best_cost < none_cost ? best : Reference{};
}

} // namespace ecgtool
