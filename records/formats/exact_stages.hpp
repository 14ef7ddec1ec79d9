// The prediction stages of the adaptive exact coding (exact_codec.hpp), the
// same on both sides: a fixed predictor of order 0 to 2, then a sign-sign
// LMS filter in integers over the last kExactOwnTaps residuals of the fixed
// predictor and the first differences of up to kExactCrossChannels earlier
// channels at the frame before, at and after.
//
// The filter's lanes: the own residuals, oldest first, then four lanes per
// earlier channel (its three differences and a zero). A lane whose value
// stays zero keeps a zero weight, so channels that are not there, and the
// fourth lane of each, add nothing: the filter runs over the lanes of the
// channels present only. All sums are exact in 32 bits, so the order in
// which the lanes are added changes nothing. The SSE2 filter and the plain
// one give the same values; the plain one is what other targets build.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ecgtool {

constexpr int kExactOwnTaps = 16;
constexpr int kExactCrossChannels = 4;

namespace exact {

constexpr unsigned kWeightShift = 13; // LMS weights in 2^-13
constexpr std::int16_t kStep = 8;     // the LMS step, in weight units
// The filter's values and weights are held within ±kMaxTap: every product
// sum fits 32 bits.
constexpr std::int16_t kMaxTap = 8191;
static_assert(std::int64_t{kMaxTap} * kMaxTap * (kExactOwnTaps + 4 * kExactCrossChannels) < (std::int64_t{1} << 31),
              "the filter's sums fit 32 bits");

inline std::int16_t saturate16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -kMaxTap, kMaxTap));
}

// The first differences of a channel's samples, saturated, as the filter
// of a later channel reads them: at index i + t the difference of frames
// i + t - 1 and i + t - 2 (zero where a frame is missing). One more zero
// at the end lets the filter read four lanes at every frame.
inline std::size_t cross_length(std::size_t n) { return n + 3; }

// The lanes of the earlier channels, four per channel, padded to whole
// groups of eight.
constexpr int cross_lanes(int k) { return 8 * ((k + 1) / 2); }

// w moved by step towards the sign of v, held within ±kMaxTap; unmoved
// where step is 0.
inline std::int16_t moved(std::int16_t w, std::int16_t step, std::int16_t v) {
    if (step == 0) return w;
    const auto held = std::clamp<std::int16_t>(w, -(kMaxTap - kStep), kMaxTap - kStep);
    const auto delta = static_cast<std::int16_t>((v > 0 ? step : 0) - (v < 0 ? step : 0));
    return static_cast<std::int16_t>(held + delta);
}

// The filter in plain integers. cross[k] are the differences of the k-th
// earlier channel looked at (cross_length(n) values).
template <int K>
class PlainLms {
public:
    explicit PlainLms(const std::int16_t* const* cross) {
        for (int k = 0; k < K; ++k) cross_[k] = cross[k];
    }
    // The filter's sum at frame i, in weight units.
    std::int32_t sum(std::size_t i) {
        std::int32_t acc = 0;
        for (int j = 0; j < kExactOwnTaps; ++j) acc += std::int32_t{own_[j]} * w_[j];
        for (int k = 0; k < K; ++k) {
            for (int t = 0; t < 3; ++t) {
                x_[4 * k + t] = cross_[k][i + static_cast<std::size_t>(t)];
                acc += std::int32_t{x_[4 * k + t]} * w_[kExactOwnTaps + 4 * k + t];
            }
        }
        return acc;
    }
    // After sum(i): the weights moved by kStep towards the sign of each
    // lane's value times direction (-1, 0 for none, or 1), and
    // newest, the fixed predictor's residual at i, saturated, taken in.
    void update(int direction, std::int16_t newest) {
        const auto step = static_cast<std::int16_t>(direction * kStep);
        for (int j = 0; j < kExactOwnTaps; ++j) w_[j] = moved(w_[j], step, own_[j]);
        for (int k = 0; k < K; ++k)
            for (int t = 0; t < 3; ++t) {
                std::int16_t& w = w_[kExactOwnTaps + 4 * k + t];
                w = moved(w, step, x_[4 * k + t]);
            }
        std::copy(own_ + 1, own_ + kExactOwnTaps, own_);
        own_[kExactOwnTaps - 1] = newest;
    }

private:
    const std::int16_t* cross_[K > 0 ? K : 1] = {};
    std::int16_t own_[kExactOwnTaps] = {};
    std::int16_t x_[4 * K + 1] = {};
    std::int16_t w_[kExactOwnTaps + 4 * K + 1] = {};
};

#if defined(__SSE2__)
// The same filter on 8 lanes at a time, its state in registers.
template <int K>
class Sse2Lms {
public:
    explicit Sse2Lms(const std::int16_t* const* cross) {
        for (int k = 0; k < K; ++k) cross_[k] = cross[k];
        for (int g = 0; g < kGroups; ++g) w_[g] = x_[g] = _mm_setzero_si128();
    }
    std::int32_t sum(std::size_t i) {
        x_[0] = own0_, x_[1] = own1_;
        // Four lanes per earlier channel, the fourth cleared.
        const __m128i three = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
        for (int g = 0; 2 * g < K; ++g) {
            const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cross_[2 * g] + i));
            const __m128i hi = 2 * g + 1 < K ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cross_[2 * g + 1] + i))
                                             : _mm_setzero_si128();
            x_[2 + g] = _mm_and_si128(_mm_unpacklo_epi64(lo, hi), three);
        }
        __m128i acc = _mm_madd_epi16(x_[0], w_[0]);
        for (int g = 1; g < kGroups; ++g) acc = _mm_add_epi32(acc, _mm_madd_epi16(x_[g], w_[g]));
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
        return _mm_cvtsi128_si32(acc);
    }
    void update(int direction, std::int16_t newest) {
        // Per direction -1, 0, 1: the step, and the bounds the weights are
        // held within before it (none where there is no step).
        alignas(16) static constexpr std::int16_t kMoves[3][3][8] = {
            {{-kStep, -kStep, -kStep, -kStep, -kStep, -kStep, -kStep, -kStep},
             {kHeld, kHeld, kHeld, kHeld, kHeld, kHeld, kHeld, kHeld},
             {-kHeld, -kHeld, -kHeld, -kHeld, -kHeld, -kHeld, -kHeld, -kHeld}},
            {{0, 0, 0, 0, 0, 0, 0, 0},
             {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767},
             {-32767, -32767, -32767, -32767, -32767, -32767, -32767, -32767}},
            {{kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep},
             {kHeld, kHeld, kHeld, kHeld, kHeld, kHeld, kHeld, kHeld},
             {-kHeld, -kHeld, -kHeld, -kHeld, -kHeld, -kHeld, -kHeld, -kHeld}},
        };
        const std::int16_t(&move)[3][8] = kMoves[direction + 1];
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(move[0]));
        const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(move[1]));
        const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(move[2]));
        const __m128i zero = _mm_setzero_si128();
        for (int g = 0; g < kGroups; ++g) {
            const __m128i up = _mm_and_si128(_mm_cmpgt_epi16(x_[g], zero), s);
            const __m128i down = _mm_and_si128(_mm_cmplt_epi16(x_[g], zero), s);
            const __m128i held = _mm_min_epi16(_mm_max_epi16(w_[g], lo), hi);
            w_[g] = _mm_add_epi16(held, _mm_sub_epi16(up, down));
        }
        own0_ = _mm_or_si128(_mm_srli_si128(own0_, 2), _mm_slli_si128(own1_, 14));
        own1_ = _mm_insert_epi16(_mm_srli_si128(own1_, 2), newest, 7);
    }

private:
    static constexpr int kGroups = 2 + cross_lanes(K) / 8;
    static constexpr std::int16_t kHeld = kMaxTap - kStep;
    const std::int16_t* cross_[K > 0 ? K : 1] = {};
    __m128i own0_ = _mm_setzero_si128(), own1_ = _mm_setzero_si128(); // the own lanes 0-7, 8-15
    __m128i x_[kGroups];
    __m128i w_[kGroups];
};
template <int K>
using Lms = Sse2Lms<K>;
#else
template <int K>
using Lms = PlainLms<K>;
#endif

// The fixed predictor and the filter of one channel of a record, looking at
// K earlier channels: predict(i), then update(i, y) with the true value,
// for i = 0, 1, ... in turn.
template <int K, template <int> class Filter = Lms>
class Stages {
public:
    Stages(int order, bool lms, const std::int16_t* const* cross) : order_(order), lms_(lms), filter_(cross) {}
    std::int64_t predict(std::size_t i) {
        // Order 2 at the second frame repeats the first (y2_ = y1_ then).
        p1_ = order_ == 0 ? 0 : order_ == 1 ? y1_ : 2 * y1_ - y2_;
        p2_ = lms_ ? filter_.sum(i) >> kWeightShift : 0;
        return p1_ + p2_;
    }
    void update(std::size_t i, std::int64_t y) {
        y2_ = i == 0 ? y : y1_;
        y1_ = y;
        const std::int64_t r1 = y - p1_;
        if (!lms_) return;
        const std::int64_t e = r1 - p2_;
        filter_.update((e > 0) - (e < 0), saturate16(r1));
    }

private:
    int order_;
    bool lms_;
    Filter<K> filter_;
    std::int64_t y1_ = 0, y2_ = 0; // the last two values
    std::int64_t p1_ = 0, p2_ = 0;
};

// f(std::integral_constant<int, K>) for K = count (at most
// kExactCrossChannels): the code for the earlier channels a channel's
// filter looks at.
template <typename F>
void with_cross_count(int count, F&& f) {
    switch (count) {
    case 0: f(std::integral_constant<int, 0>{}); break;
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    default: f(std::integral_constant<int, 4>{}); break;
    }
}

// f(stages) with the Stages of a channel whose filter looks at `count`
// earlier channels.
template <template <int> class Filter = Lms, typename F>
void with_stages(int order, bool lms, int count, const std::int16_t* const* cross, F&& f) {
    with_cross_count(count, [&](auto k) {
        Stages<decltype(k)::value, Filter> stages(order, lms, cross);
        f(stages);
    });
}

} // namespace exact
} // namespace ecgtool
