// The exact coding of records: every record decodes to its samples, bit for
// bit; it knows derived leads and noise; damage and bombs are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "records/formats/lossless_codec.hpp"
#include "records/model/synth.hpp"
#include "support/reference_file.hpp"
#include "support/signals.hpp"

namespace ecgtool {
namespace {

using Signal = ecgdsp::testing::FrameSignal<std::int16_t>;
using ecgdsp::testing::samples_of;

std::vector<std::int16_t> round_trip(const std::vector<std::int16_t>& x, std::uint32_t frames, int channels,
                                     std::size_t* coded_bytes = nullptr) {
    LosslessEncoder enc;
    LosslessDecoder dec;
    const Bytes coded = enc.encode(x.data(), frames, channels);
    if (coded_bytes) *coded_bytes = coded.size();
    std::vector<std::int16_t> back;
    EXPECT_EQ(dec.decode(coded.data(), coded.size(), frames, channels, back), "");
    return back;
}

std::uint32_t noise(std::uint32_t k, int c) { return ecgdsp::testing::hashed_noise(k, c); }

TEST(LosslessCodec, EverySignalComesBackBitForBit) {
    const Signal signals[] = {
        {"one frame", 1, 1, [](std::uint32_t, int) { return std::int16_t{-7}; }},
        {"constant", 5000, 3, [](std::uint32_t, int c) { return static_cast<std::int16_t>(100 * c - 32768); }},
        {"full scale", 9000, 2,
         [](std::uint32_t k, int c) { return static_cast<std::int16_t>(((k / (c + 1)) % 2) ? 32767 : -32768); }},
        {"white noise", 8193, 4, [](std::uint32_t k, int c) { return static_cast<std::int16_t>(noise(k, c)); }},
        {"ramp wrapping", 70000, 1, [](std::uint32_t k, int) { return static_cast<std::int16_t>(k * 37); }},
        {"a step per block", 4097 * 3, 2,
         [](std::uint32_t k, int c) { return static_cast<std::int16_t>((k / 4096) * 1000 - c * 5000); }},
        {"64 channels", 300, 64,
         [](std::uint32_t k, int c) {
             return static_cast<std::int16_t>(std::lround(2000 * std::sin(0.01 * k * (c + 1))));
         }},
        {"derived extremes", 4096, 3,
         [](std::uint32_t k, int c) {
             const int a = static_cast<std::int16_t>(noise(k, 0)), b = static_cast<std::int16_t>(noise(k, 1));
             return static_cast<std::int16_t>(c == 0 ? a : c == 1 ? b : (b - a) / 2);
         }},
    };
    for (const Signal& s : signals) {
        SCOPED_TRACE(s.what);
        const std::vector<std::int16_t> x = samples_of(s);
        std::size_t bytes = 0;
        EXPECT_EQ(round_trip(x, s.frames, s.channels, &bytes), x);
        // Never much more than the samples themselves (a verbatim block
        // costs one byte beyond them).
        const std::size_t blocks = (s.frames + kLosslessBlockFrames - 1) / kLosslessBlockFrames;
        EXPECT_LE(bytes, 2 * x.size() + 3 * blocks * static_cast<std::size_t>(s.channels));
    }
}

TEST(LosslessCodec, DerivedLeadsCostOnlyTheirRounding) {
    SynthOptions o;
    o.seconds = 20;
    const Recording twelve = twelve_lead_ecg(synth_ecg(o), 7);
    const auto frames = static_cast<std::uint32_t>(twelve.frames());
    std::size_t all = 0, without = 0;
    EXPECT_EQ(round_trip(twelve.samples, frames, 12, &all), twelve.samples);
    // The same record without its four derived leads.
    std::vector<std::int16_t> eight;
    for (std::size_t k = 0; k < frames; ++k) {
        for (std::size_t c = 0; c < 12; ++c) {
            if (c < 2 || c >= 6) eight.push_back(twelve.samples[k * 12 + c]);
        }
    }
    EXPECT_EQ(round_trip(eight, frames, 8, &without), eight);
    // Four leads of rounding (within +-2 units) take about a bit a sample
    // (III 1.5, aVR, aVL and aVF 0.7: half their frames' rounding is known).
    const double derived_bits = 8.0 * static_cast<double>(all - without) / (4.0 * frames);
    EXPECT_LT(derived_bits, 1.2) << all << " against " << without;
}

// The coded bytes of a fixed input: a change of the format changes them.
TEST(LosslessCodec, CodedBytesArePinned) {
    SynthOptions o;
    o.seconds = 12;
    const Recording twelve = twelve_lead_ecg(synth_ecg(o), 3);
    LosslessEncoder enc;
    const Bytes coded = enc.encode(twelve.samples.data(), static_cast<std::uint32_t>(twelve.frames()), 12);
    EXPECT_EQ(coded.size(), 31080u);
    EXPECT_EQ(ecgdsp::testing::fnv1a64_hex(coded.data(), coded.size()), "b47cff960435b2e0");
}

// A sine with noise of `spread` units: wide enough for Rice codes, narrow
// (a few units) for range codes.
Bytes coded_sample(std::uint32_t frames, int channels, std::uint32_t spread) {
    std::vector<std::int16_t> x(std::size_t{frames} * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<std::int16_t>(std::lround(900 * std::sin(0.02 * static_cast<double>(i))) +
                                         static_cast<long>(noise(static_cast<std::uint32_t>(i), 0) % spread));
    }
    LosslessEncoder enc;
    return enc.encode(x.data(), frames, channels);
}

std::string problem(const Bytes& b, std::uint32_t frames, int channels) {
    LosslessDecoder dec;
    std::vector<std::int16_t> out;
    return dec.decode(b.data(), b.size(), frames, channels, out);
}

TEST(LosslessCodec, DamageIsRefusedWithItsProblem) {
    const Bytes good = coded_sample(5000, 2, 200);
    ASSERT_EQ(problem(good, 5000, 2), "");
    ASSERT_EQ(good[0], 2); // channel 1 of block 1 Rice coded: kind, reference, order, shift, coefficients
    Bytes b = good;
    b[5] = kMaxLosslessOrder + 1;
    EXPECT_EQ(problem(b, 5000, 2), "lossless block 1, channel 1: predictor of order 33");
    b = good;
    b[6] = 21;
    EXPECT_EQ(problem(b, 5000, 2), "lossless block 1, channel 1: predictor shift 21");
    b = good;
    b[1] = 0; // a reference to channel 1 itself
    EXPECT_EQ(problem(b, 5000, 2), "lossless block 1, channel 1: bad reference");
    b = good;
    b[0] = 9;
    EXPECT_EQ(problem(b, 5000, 2), "lossless block 1, channel 1: unknown kind 9");
    b = good;
    b.push_back(0);
    EXPECT_EQ(problem(b, 5000, 2), "1 bytes after the last block");
    // Residual codes that run on without end: all zero bits.
    b = good;
    std::fill(b.begin() + 8 + 2 * b[5], b.end(), 0);
    EXPECT_NE(problem(b, 5000, 2).find("lossless block 1, channel 1: "), std::string::npos);
    // Every shorter form is refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(problem(cut, 5000, 2), "") << n;
    }
    // A record claiming more frames than it holds, or than its bytes can.
    EXPECT_NE(problem(good, 5001, 2), "");
    EXPECT_EQ(problem(good, 0x7FFFFFFF, 2),
              "2147483647 frames cannot be held in " + std::to_string(good.size()) + " bytes");
}

TEST(LosslessCodec, FramesAreBoundedByTheBytes) {
    EXPECT_EQ(lossless_frames_bound(0, 1), 0u);
    EXPECT_EQ(lossless_frames_bound(3, 1), kLosslessBlockFrames);
    EXPECT_EQ(lossless_frames_bound(3, 2), 0u);
    EXPECT_EQ(lossless_frames_bound(std::size_t{1} << 30, 4), kMaxLosslessRecordSamples / 4);
    // A constant channel codes 4096 frames in 3 bytes: the bound holds it.
    std::vector<std::int16_t> flat(kLosslessBlockFrames * 5, 12);
    LosslessEncoder enc;
    const Bytes coded = enc.encode(flat.data(), kLosslessBlockFrames * 5, 1);
    EXPECT_EQ(coded.size(), 15u);
    EXPECT_GE(lossless_frames_bound(coded.size(), 1), kLosslessBlockFrames * 5);
}

} // namespace
} // namespace ecgtool
