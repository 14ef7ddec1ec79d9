#include <gtest/gtest.h>

#include "support/signals.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/fir.hpp"
#include "dsp/sample.hpp"
#include "ecgdsp/ecgdsp.h"
#include "filter/fid_all.hpp"
#include "support/progress_texts.hpp"

using namespace ecgdsp;

namespace {

using Texts = ecgdsp::testing::ProgressTexts;
void* const kRecord = Texts::callback();

using ecgdsp::testing::noise;

using ecgdsp::testing::direct_fir;
using ecgdsp::testing::sample_of;

std::vector<double> design(int pps, double lp, int taps) {
    std::vector<double> h(static_cast<std::size_t>(taps), 0.0);
    design_lowpass(lp / pps, h.data(), taps, kWindowHamming, 1);
    return h;
}

// Channel c of interleaved samples as doubles.
std::vector<double> channel(const std::vector<short>& x, int ch, int c) {
    std::vector<double> v;
    for (std::size_t k = c; k + (ch - c) <= x.size(); k += ch) v.push_back(x[k]);
    return v;
}

// Low-pass of one channel by the direct-convolution oracle.
std::vector<double> oracle_lowpass(const std::vector<short>& x, int ch, int c, int pps, double lp,
                                   int taps) {
    return direct_fir(design(pps, lp, taps), channel(x, ch, c));
}

} // namespace

TEST(FIdAll, EmptyBlockDoesNothingWhateverTheOtherArguments) {
    Texts t;
    EXPECT_EQ(FIdAll(nullptr, 0, 0, 0, 40, 0, 0.2, nullptr, &t, kRecord), 1);
    EXPECT_TRUE(t.got.empty());
}

TEST(FIdAll, ProgressTextBeforeEachChannelAndOnlyWithBothPointers) {
    std::vector<short> x = noise(300, 1);
    Texts t;
    std::vector<double> zero(3, 0.0);
    FIdAll(x.data(), 300, 3, 500, 40, 0.5, 0.2, zero.data(), &t, kRecord);
    EXPECT_EQ(t.got, (std::vector<std::string>{"Filtering - 0%", "Filtering - 33%", "Filtering - 66%"}));

    std::vector<short> a = noise(800, 2), b = a, c = a;
    Texts t8;
    FIdAll(a.data(), 800, 8, 500, 40, 0.5, 0.2, nullptr, &t8, kRecord);
    ASSERT_EQ(t8.got.size(), 8u);
    EXPECT_EQ(t8.got[7], "Filtering - 87%");
    Texts none;
    FIdAll(b.data(), 800, 8, 500, 40, 0.5, 0.2, nullptr, nullptr, kRecord);
    FIdAll(c.data(), 800, 8, 500, 40, 0.5, 0.2, nullptr, &none, nullptr);
    EXPECT_TRUE(none.got.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

TEST(FIdAll, NoStageLeavesTheBlockButStillSendsTextsAndComputesTheDivisor) {
    const std::vector<short> orig = noise(160, 3);
    std::vector<short> x = orig;
    Texts t;
    FIdAll(x.data(), 160, 8, 500, 0, 0.5, 0.2, nullptr, &t, kRecord);
    EXPECT_EQ(x, orig);
    EXPECT_EQ(t.got.size(), 8u);
    EXPECT_THROW(FIdAll(x.data(), 160, 8, 500, 0, 0.0, 0.2, nullptr, nullptr, nullptr),
                 DivideByZeroError);
}

TEST(FIdAll, BaselineStageAloneOnAConstant) {
    std::vector<short> x(20000, 1000);
    double zero = 0.0;
    FIdAll(x.data(), 20000, 1, 500, 0, 0.5, 0.2, &zero, nullptr, nullptr);
    const std::vector<short> start(x.begin(), x.begin() + 8);
    EXPECT_EQ(start, (std::vector<short>{1000, 993, 987, 980, 974, 967, 961, 955}));
    double mean = 0;
    for (int k = 19000; k < 20000; ++k) {
        ASSERT_TRUE(x[k] == 47 || x[k] == 48) << x[k];
        mean += x[k];
    }
    EXPECT_NEAR(mean / 1000, 1000.0 / 21, 0.05);
}

// A value beyond full scale is stored saturated, and the baseline update
// uses the stored value. The divisors cover the unchecked pass (K >= 1) and
// the checked one (K below 1), which must agree with the same replay.
TEST(FIdAll, BeyondFullScaleSaturatesAndTheUpdateUsesTheStoredValue) {
    std::vector<short> x(3000, -32768);
    x.resize(3010, 32767);
    x.resize(3400, 1234);
    for (double hp : {0.5, 2000.0})
        for (double zero : {0.0, -17.25}) {
            std::vector<short> y = x;
            FIdAll(y.data(), static_cast<int>(y.size()), 1, 500, 0, hp, 0.2, &zero, nullptr,
                   nullptr);
            const double k = (20.0 * 500) / ((1 / (1 / (6.283185307179586 * hp))) * 1.035);
            double b = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const short s = to_sample(x[i] - 20 * b);
                ASSERT_EQ(y[i], s) << "hp " << hp << " zero " << zero << " at " << i;
                b = ((s - zero) - b) / k + b;
            }
            if (hp == 0.5) {
                EXPECT_EQ(y[3000], 32767);  // 32767 + 20 * 1560 would wrap negative
            }
        }
}

TEST(FIdAll, DelayCompensationMovesEachChannelBackByHalfTheTaps) {
    // 10 pps x 0.7 s: 6 taps (0.7 lies below 7/10), h = 3; F = 10 frames.
    const int ch = 2, pps = 10, taps = 6;
    const std::vector<short> orig = noise(20, 4);
    std::vector<short> x = orig;
    FIdAll(x.data(), 20, ch, pps, 2.0, 0.5, 0.7, nullptr, nullptr, nullptr);
    for (int c = 0; c < ch; ++c) {
        const std::vector<double> y = oracle_lowpass(orig, ch, c, pps, 2.0, taps);
        for (int k = 0; k < 7; ++k) EXPECT_TRUE(sample_of(x[k * ch + c], y[k + 3])) << "frame " << k;
        for (int k = 7; k < 10; ++k) EXPECT_TRUE(sample_of(x[k * ch + c], y[9])) << "frame " << k;
    }
}

TEST(FIdAll, FilteredImpulseIsTheTapsWithTheDelayTakenOut) {
    std::vector<short> x(1000, 0);
    x[400] = 20000;
    FIdAll(x.data(), 1000, 1, 500, 40, 0.5, 0.2, nullptr, nullptr, nullptr);
    std::vector<double> h(100, 0.0);
    design_lowpass(40.0 / 500, h.data(), 100, kWindowHamming, 1);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(x[400 - 50 + k], to_sample(20000 * h[k])) << k;
    EXPECT_EQ(x[349], 0);
    EXPECT_EQ(x[450 + 50], 0);
}

// The oracle's low-pass, then the baseline stage replayed on the samples that
// FIdAll stored (frame k's sample ends up at frame k - 50).
TEST(FIdAll, LowPassPlusBaselineMatchesTheOracle) {
    const int ch = 8;
    const std::vector<short> orig = noise(8 * 3000, 5);
    const std::vector<double> zero = {0, 100, -100, 5.5, 0, 0, 1e3, -7};
    std::vector<short> x = orig;
    FIdAll(x.data(), static_cast<int>(x.size()), ch, 500, 40, 0.5, 0.2,
           const_cast<double*>(zero.data()), nullptr, nullptr);
    const double kd = 20.0 * 500 / (6.283185307179586 * 0.5 * 1.035);
    for (int c = 0; c < ch; ++c) {
        const std::vector<double> y = oracle_lowpass(orig, ch, c, 500, 40, 100);
        double b = 0;
        for (int k = 0; k < 3000; ++k) {
            const double w = y[k] - 20 * b;
            const double stored = k >= 50 ? x[(k - 50) * ch + c] : std::trunc(w);
            if (k >= 50) {
                ASSERT_TRUE(sample_of(x[(k - 50) * ch + c], w)) << c << ' ' << k;
            }
            b = ((stored - zero[c]) - b) / kd + b;
        }
        for (int k = 2950; k < 3000; ++k) ASSERT_EQ(x[k * ch + c], x[2949 * ch + c]);
    }
}

TEST(FIdAll, ShortRecordingsAndDegenerateFilters) {
    // No more frames than h: every frame holds the channel's last filtered sample.
    const std::vector<short> orig = noise(60, 6);
    std::vector<short> x = orig;
    FIdAll(x.data(), 60, 2, 500, 40, 0.5, 0.2, nullptr, nullptr, nullptr);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> y = oracle_lowpass(orig, 2, c, 500, 40, 100);
        for (int k = 0; k < 30; ++k) EXPECT_TRUE(sample_of(x[k * 2 + c], y[29])) << k;
    }
    // A tap count below one: the low-pass passes the samples through.
    x = orig;
    FIdAll(x.data(), 60, 2, 500, 40, 0.5, 0.001, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, orig);
    // One tap: filtered by the unit tap, nothing moves.
    x = orig;
    FIdAll(x.data(), 60, 2, 500, 40, 0.5, 0.002, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, orig);
    // Samples after the last whole frame are neither read nor written.
    std::vector<short> y = noise(17, 7);
    const short last = y[16];
    FIdAll(y.data(), 17, 8, 500, 40, 0.5, 0.2, nullptr, nullptr, nullptr);
    EXPECT_EQ(y[16], last);
}

TEST(FIdAll, FailuresComeBeforeTheFirstSampleIsWritten) {
    const std::vector<short> orig = noise(80, 8);
    double zero[8] = {0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        int ch, pps;
        double lp, hp, filtl;
        const char* kind;
    } cases[] = {{8, 0, 40, 0.5, 0.2, "div"},     {8, 0, 0, 0.5, 0.2, "invalid"},
                 {8, 500, 40, 0.0, 0.2, "div"},   {8, 500, 40, 1e-320, 0.2, "overflow"},
                 {8, 500, 40, 0.5, nan, "invalid"}, {0, 500, 40, 0.5, 0.2, "div"}};
    for (const auto& c : cases) {
        std::vector<short> x = orig;
        Texts t;
        try {
            FIdAll(x.data(), 80, c.ch, c.pps, c.lp, c.hp, c.filtl, zero, &t, kRecord);
            ADD_FAILURE() << "no failure for " << c.kind;
        } catch (const DivideByZeroError&) {
            EXPECT_STREQ(c.kind, "div");
        } catch (const InvalidOperationError&) {
            EXPECT_STREQ(c.kind, "invalid");
        } catch (const OverflowError&) {
            EXPECT_STREQ(c.kind, "overflow");
        }
        EXPECT_EQ(x, orig);
        EXPECT_TRUE(t.got.empty());
    }
}

// Channels filtered in groups side by side give, bit for bit, what channel
// after channel gives: every channel count up to twelve (one group and a
// part of one, two groups), records shorter than the delay, of one round,
// and of several rounds with an odd remainder; with and without the
// low-pass; large signals that saturate.
TEST(FIdAllGrouping, GroupsGiveExactlyWhatChannelAfterChannelGives) {
    const int lengths[] = {1, 37, 449, 2 * 448 + 101};  // frames
    for (int ch = 1; ch <= 12; ++ch) {
        std::vector<double> zero;
        for (int c = 0; c < ch; ++c) zero.push_back(c % 3 == 0 ? 0.0 : 250.5 * (c - 6));
        for (int frames : lengths) {
            for (double lp : {35.0, 40.0, 0.0}) {
                const std::vector<short> orig =
                    noise(static_cast<std::size_t>(frames * ch), 7u * ch + frames, ch % 2 ? 3000 : 32767);
                std::vector<short> grouped = orig, one_by_one = orig;
                const int len = static_cast<int>(orig.size());
                ASSERT_EQ(fid_all(grouped.data(), len, ch, 500, lp, 0.5, 0.2, zero.data(), nullptr, nullptr), 1);
                ASSERT_EQ(fid_all(one_by_one.data(), len, ch, 500, lp, 0.5, 0.2, zero.data(), nullptr, nullptr,
                                  Grouping::kNever),
                          1);
                ASSERT_EQ(grouped, one_by_one) << ch << " channels, " << frames << " frames, lp " << lp;
                if (frames > 100) {
                    ASSERT_NE(grouped, orig);
                }
            }
        }
    }
}

// Where the host can watch (a progress text before each channel) or a
// channel runs in the checked arithmetic, the channels go one after the
// other: the same texts in the same order, the same samples, and a failure
// part-way leaves exactly the channels before it filtered.
TEST(FIdAllGrouping, WatchedOrCheckedRecordsGoChannelAfterChannel) {
    for (int ch : {1, 5, 8, 12}) {
        const int frames = 613;
        const std::vector<short> orig = noise(static_cast<std::size_t>(frames * ch), 40u + ch);
        const int len = frames * ch;
        std::vector<double> zero(static_cast<std::size_t>(ch), 12.0);
        // With progress texts.
        std::vector<short> watched = orig, unwatched = orig;
        Texts texts;
        fid_all(watched.data(), len, ch, 500, 40, 0.5, 0.2, zero.data(), &texts, kRecord);
        fid_all(unwatched.data(), len, ch, 500, 40, 0.5, 0.2, zero.data(), nullptr, nullptr);
        EXPECT_EQ(texts.got.size(), static_cast<std::size_t>(ch));
        EXPECT_EQ(watched, unwatched) << ch;
        // The last channel's zero level beyond what the plain arithmetic
        // covers: every channel in the checked arithmetic, the same samples.
        zero.back() = 0x1p41;
        std::vector<short> checked = orig, reference = orig;
        fid_all(checked.data(), len, ch, 500, 40, 0.5, 0.2, zero.data(), nullptr, nullptr);
        fid_all(reference.data(), len, ch, 500, 40, 0.5, 0.2, zero.data(), nullptr, nullptr, Grouping::kNever);
        EXPECT_EQ(checked, reference) << ch;
        // A zero level that takes the stage out of the sample range: the
        // failure comes in the last channel, the ones before it stay filtered.
        zero.back() = -1e308;
        std::vector<short> failed = orig, failed_reference = orig;
        EXPECT_THROW(fid_all(failed.data(), len, ch, 500, 40, 0.5, 0.2, zero.data(), nullptr, nullptr),
                     InvalidOperationError);
        EXPECT_THROW(fid_all(failed_reference.data(), len, ch, 500, 40, 0.5, 0.2, zero.data(), nullptr,
                             nullptr, Grouping::kNever),
                     InvalidOperationError);
        EXPECT_EQ(failed, failed_reference) << ch;
        for (int c = 0; c + 1 < ch; ++c)
            EXPECT_NE(channel(failed, ch, c), channel(orig, ch, c)) << ch << " channels, channel " << c;
    }
}
