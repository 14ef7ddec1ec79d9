// The adaptive exact coding of records: every record decodes to its
// samples, bit for bit, at any width; derived leads cost their rounding,
// noise its raw size; damage and bombs are refused with their problem.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "records/formats/exact_codec.hpp"
#include "records/formats/exact_stages.hpp"
#include "records/model/synth.hpp"
#include "support/reference_file.hpp"
#include "support/signals.hpp"

namespace ecgtool {
namespace {

using Signal = ecgdsp::testing::FrameSignal<std::int32_t>;
using ecgdsp::testing::samples_of;

std::vector<std::int32_t> wide(const std::vector<std::int16_t>& x) { return {x.begin(), x.end()}; }

std::vector<std::int32_t> round_trip(const std::vector<std::int32_t>& x, std::uint32_t frames, int channels,
                                     std::size_t* coded_bytes = nullptr) {
    ExactEncoder enc;
    ExactDecoder dec;
    const Bytes coded = enc.encode(x.data(), frames, channels);
    if (coded_bytes) *coded_bytes = coded.size();
    std::vector<std::int32_t> back;
    EXPECT_EQ(dec.decode(coded.data(), coded.size(), frames, channels, back), "");
    return back;
}

std::uint32_t noise(std::uint32_t k, int c) { return ecgdsp::testing::hashed_noise(k, c); }

TEST(ExactCodec, EverySignalComesBackBitForBit) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    const Signal signals[] = {
        {"one frame", 1, 1, [](std::uint32_t, int) { return -7; }},
        {"constant", 5000, 3, [](std::uint32_t, int c) { return 100 * c - 32768; }},
        {"16-bit full scale", 9000, 2, [](std::uint32_t k, int c) { return ((k / (c + 1)) % 2) ? 32767 : -32768; }},
        {"16-bit white noise", 8193, 4, [](std::uint32_t k, int c) { return std::int32_t{static_cast<std::int16_t>(noise(k, c))}; }},
        {"24-bit sine and noise", 6000, 2,
         [](std::uint32_t k, int c) {
             return static_cast<std::int32_t>(std::lround(8e6 * std::sin(0.003 * k * (c + 1)))) +
                    static_cast<std::int32_t>(noise(k, c) % 64);
         }},
        {"32-bit extremes", 3000, 2, [](std::uint32_t k, int c) { return ((k + c) % 3) == 0 ? lo : (k % 5) ? hi : 0; }},
        {"32-bit white noise", 3000, 1, [](std::uint32_t k, int c) { return static_cast<std::int32_t>(noise(k, c)); }},
        {"ramp wrapping 16 bits", 70000, 1, [](std::uint32_t k, int) { return std::int32_t{static_cast<std::int16_t>(k * 37)}; }},
        {"64 channels", 300, 64,
         [](std::uint32_t k, int c) { return static_cast<std::int32_t>(std::lround(2000 * std::sin(0.01 * k * (c + 1)))); }},
        {"derived extremes", 4096, 3,
         [](std::uint32_t k, int c) {
             const int a = static_cast<std::int16_t>(noise(k, 0)), b = static_cast<std::int16_t>(noise(k, 1));
             return c == 0 ? a : c == 1 ? b : (b - a) / 2;
         }},
    };
    for (const Signal& s : signals) {
        SCOPED_TRACE(s.what);
        const std::vector<std::int32_t> x = samples_of(s);
        std::size_t bytes = 0;
        EXPECT_EQ(round_trip(x, s.frames, s.channels, &bytes), x);
        // Never more than the values at their own width and five bytes a
        // channel (a verbatim channel takes two, a constant one five).
        std::int64_t least = 0, most = 0;
        for (std::int32_t v : x) least = std::min<std::int64_t>(least, v), most = std::max<std::int64_t>(most, v);
        const std::size_t width = most < 32768 && least >= -32768 ? 2 : most < (1 << 23) && least >= -(1 << 23) ? 3 : 4;
        EXPECT_LE(bytes, width * x.size() + 5 * static_cast<std::size_t>(s.channels));
    }
}

TEST(ExactCodec, DerivedLeadsCostOnlyTheirRounding) {
    SynthOptions o;
    o.seconds = 20;
    const Recording twelve = twelve_lead_ecg(synth_ecg(o), 7);
    const auto frames = static_cast<std::uint32_t>(twelve.frames());
    std::size_t all = 0, without = 0;
    EXPECT_EQ(round_trip(wide(twelve.samples), frames, 12, &all), wide(twelve.samples));
    std::vector<std::int32_t> eight;
    for (std::size_t k = 0; k < frames; ++k) {
        for (std::size_t c = 0; c < 12; ++c) {
            if (c < 2 || c >= 6) eight.push_back(twelve.samples[k * 12 + c]);
        }
    }
    EXPECT_EQ(round_trip(eight, frames, 8, &without), eight);
    const double derived_bits = 8.0 * static_cast<double>(all - without) / (4.0 * frames);
    EXPECT_LT(derived_bits, 1.2) << all << " against " << without;
}

// The coded bytes of a fixed input: a change of the format changes them.
TEST(ExactCodec, CodedBytesArePinned) {
    SynthOptions o;
    o.seconds = 12;
    const Recording twelve = twelve_lead_ecg(synth_ecg(o), 3);
    ExactEncoder enc;
    const std::vector<std::int32_t> x = wide(twelve.samples);
    const Bytes coded = enc.encode(x.data(), static_cast<std::uint32_t>(twelve.frames()), 12);
    EXPECT_EQ(coded.size(), 28563u);
    EXPECT_EQ(ecgdsp::testing::fnv1a64_hex(coded.data(), coded.size()), "9133dbb50779e691");
}

// The predictions of the stages over n frames: each true value is the
// prediction plus a step from `step` (0 leaves the filter's weights as they
// are), and the earlier channels' differences are `cross`.
template <template <int> class Filter>
std::vector<std::int64_t> predictions(int order, bool lms, int count,
                                      const std::vector<std::vector<std::int16_t>>& cross, std::size_t n,
                                      const std::function<std::int64_t(std::size_t)>& step) {
    const std::int16_t* d[kExactCrossChannels] = {};
    for (int k = 0; k < count; ++k) d[k] = cross[static_cast<std::size_t>(k)].data();
    std::vector<std::int64_t> out;
    exact::with_stages<Filter>(order, lms, count, d, [&](auto& stages) {
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(stages.predict(i));
            stages.update(i, out.back() + step(i));
        }
    });
    return out;
}

// The vector filter and the plain one predict the same values, for any
// number of earlier channels, through weights held at their bounds, steps
// of zero and saturated values.
TEST(ExactCodec, VectorAndPlainFiltersAgree) {
    constexpr std::size_t n = 12000;
    std::vector<std::vector<std::int16_t>> cross(kExactCrossChannels,
                                                 std::vector<std::int16_t>(exact::cross_length(n)));
    for (std::size_t k = 0; k < cross.size(); ++k)
        for (std::size_t i = 0; i < n + 2; ++i) // the last value stays zero, as the decoder's
            cross[k][i] = static_cast<std::int16_t>(
                static_cast<int>(noise(static_cast<std::uint32_t>(i), static_cast<int>(k)) % 20001) - 10000);
    // Long runs of one sign drive the weights to their bounds; then noise,
    // with every third step zero.
    const auto step = [](std::size_t i) -> std::int64_t {
        if (i < 3000) return 20000;
        if (i < 6000) return -20000;
        if (i % 3 == 0) return 0;
        return static_cast<std::int64_t>(noise(static_cast<std::uint32_t>(i), 9) % 60001) - 30000;
    };
    for (int count = 0; count <= kExactCrossChannels; ++count) {
        for (int order = 0; order <= 2; ++order) {
            for (bool lms : {true, false}) {
                SCOPED_TRACE("channels " + std::to_string(count) + ", order " + std::to_string(order) +
                             (lms ? ", filter" : ""));
                const auto plain = predictions<exact::PlainLms>(order, lms, count, cross, n, step);
                const auto vector = predictions<exact::Lms>(order, lms, count, cross, n, step);
                EXPECT_EQ(plain, vector);
                // Only weights at their bounds on saturated values predict
                // this far beyond the values themselves.
                if (lms && order == 0) {
                    std::int64_t far = 0;
                    for (const std::int64_t v : plain) far = std::max<std::int64_t>(far, v < 0 ? -v : v);
                    EXPECT_GT(far, 100000);
                }
            }
        }
    }
}

// The coded bytes of records that take each way through the encoder: a
// short record (every predictor tried on all of it, up to the longest such),
// long ones (the predictors tried on their first frames), a lead that is
// half the difference of two others (and whose predictor without the filter
// may win), and noise beside an ECG (stored as it is).
TEST(ExactCodec, CodedBytesArePinnedOnEveryPath) {
    SynthOptions o;
    o.seconds = 60;
    o.seed = 5;
    const Recording eight = synth_ecg(o);
    const auto lead = [&](std::uint32_t k, int c) { return std::int32_t{eight.at(k, c)}; };
    struct Case {
        Signal signal;
        std::size_t size;
        const char* fnv;
    };
    const Case cases[] = {
        {{"8 leads, 3600 frames", 3600, 8, lead}, 15935, "e809d83e77459909"},
        {{"8 leads, 4096 frames", 4096, 8, lead}, 18102, "443e39948f14c60c"},
        {{"8 leads, 4097 frames", 4097, 8, lead}, 18105, "bb295b0a8119552f"},
        {{"8 leads, 30000 frames", 30000, 8, lead}, 128653, "8c34cd8cfa65c5b9"},
        {{"a half difference", 9000, 3,
          [&](std::uint32_t k, int c) { return c < 2 ? lead(k, c) : (lead(k, 1) - lead(k, 0)) >> 1; }},
         9927, "c88acb1035b446df"},
        {{"noise beside an ECG", 5000, 2,
          [&](std::uint32_t k, int c) { return c == 0 ? lead(k, 0) : std::int32_t{static_cast<std::int16_t>(noise(k, c))}; }},
         12753, "aa33d50050bf1209"},
    };
    ExactEncoder enc;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.signal.what);
        const std::vector<std::int32_t> x = samples_of(t.signal);
        const Bytes coded = enc.encode(x.data(), t.signal.frames, t.signal.channels);
        EXPECT_EQ(coded.size(), t.size);
        EXPECT_EQ(ecgdsp::testing::fnv1a64_hex(coded.data(), coded.size()), t.fnv);
        std::vector<std::int32_t> back;
        EXPECT_EQ(ExactDecoder().decode(coded.data(), coded.size(), t.signal.frames, t.signal.channels, back), "");
        EXPECT_EQ(back, x);
    }
}

std::string problem(const Bytes& b, std::uint32_t frames, int channels) {
    ExactDecoder dec;
    std::vector<std::int32_t> out;
    return dec.decode(b.data(), b.size(), frames, channels, out);
}

TEST(ExactCodec, DamageIsRefusedWithItsProblem) {
    std::vector<std::int32_t> x(2 * 5000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<std::int32_t>(std::lround(900 * std::sin(0.02 * static_cast<double>(i)))) +
               static_cast<std::int32_t>(noise(static_cast<std::uint32_t>(i), 0) % 200);
    ExactEncoder enc;
    const Bytes good = enc.encode(x.data(), 5000, 2);
    ASSERT_EQ(problem(good, 5000, 2), "");
    ASSERT_EQ(good[0], 2); // channel 1 predicted: kind, reference, order, filter, lengths
    Bytes b = good;
    b[5] = 3;
    EXPECT_EQ(problem(b, 5000, 2), "channel 1: predictor of order 3");
    b = good;
    b[6] = 2;
    EXPECT_EQ(problem(b, 5000, 2), "channel 1: unknown filter 2");
    b = good;
    b[1] = 0; // a reference to channel 1 itself
    EXPECT_EQ(problem(b, 5000, 2), "channel 1: bad reference");
    b = good;
    b[0] = 9;
    EXPECT_EQ(problem(b, 5000, 2), "channel 1: unknown kind 9");
    b = good;
    b.push_back(0);
    EXPECT_EQ(problem(b, 5000, 2), "1 bytes after the last channel");
    // Range-coded bits that claim one long residual after another: all ones.
    b = good;
    const std::uint32_t length = b[7] | (b[8] << 8) | (b[9] << 16) | (std::uint32_t{b[10]} << 24);
    std::fill(b.begin() + 15, b.begin() + 15 + length, 0xFF);
    EXPECT_NE(problem(b, 5000, 2).find("channel 1: "), std::string::npos);
    // A verbatim channel of a width no sample has.
    const Bytes verbatim = {1, 5, 0, 0};
    EXPECT_EQ(problem(verbatim, 1, 1), "channel 1: bad sample width 5");
    // Every shorter form is refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(problem(cut, 5000, 2), "") << n;
    }
    // A record claiming more frames than it holds, or than a record may.
    EXPECT_NE(problem(good, 5001, 2), "");
    EXPECT_EQ(problem(good, 0x7FFFFFFF, 2), "2147483647 frames are more than a record may hold");
    EXPECT_EQ(exact_frames_bound(2), kMaxExactRecordSamples / 2);
}

} // namespace
} // namespace ecgtool
