// Floating-point failures where they arise, with the state each one leaves:
// the set-up's tap count, divisor and design, whole-record filtering's tap
// count, cut-off and divisor, and SetData's catch-all with non-finite zero
// levels and a diverging baseline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "filter/filter_bank.hpp"
#include "support/filter_bank.hpp"
#include "reliability/helpers.hpp"

using namespace ecgdsp;
using ecgdsp::reliability::bits;
using ecgdsp::reliability::noise;
using ecgdsp::reliability::Texts;
using ecgdsp::testing::StreamHost;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Raised { none, divide_by_zero, invalid, overflow, other };

const char* name(Raised r) {
    switch (r) {
    case Raised::none: return "none";
    case Raised::divide_by_zero: return "divide-by-zero";
    case Raised::invalid: return "invalid";
    case Raised::overflow: return "overflow";
    default: return "other";
    }
}

template <typename F>
Raised raised(F&& f) {
    try {
        f();
    } catch (const DivideByZeroError&) {
        return Raised::divide_by_zero;
    } catch (const InvalidOperationError&) {
        return Raised::invalid;
    } catch (const OverflowError&) {
        return Raised::overflow;
    } catch (...) {
        return Raised::other;
    }
    return Raised::none;
}

// Where a failing set-up stopped: in the tap count or the divisor (divisor
// and priming request still the old ones), or in the design (both new), or
// not at all.
enum class Stop { taps_or_divisor, design, completed };

struct SetUpCase {
    double lp, hp;
    int pps;
    double filtl;
    Raised expect;
    Stop stop;
};

class FpSetUpFilters : public ecgdsp::testing::FreshFilterBank {};

TEST_F(FpSetUpFilters, EachFailureAtItsStepWithTheStateItLeaves) {
    const SetUpCase cases[] = {
        // Tap product not a number or beyond the signed 64-bit range.
        {40, 0.5, 500, kInf, Raised::invalid, Stop::taps_or_divisor},
        {40, 0.5, 500, -kInf, Raised::invalid, Stop::taps_or_divisor},
        {40, 0.5, 500, 1e300, Raised::invalid, Stop::taps_or_divisor},
        {40, 0.5, 2, 0x1p62, Raised::invalid, Stop::taps_or_divisor},      // exactly 2^63
        {40, 0.5, -2, 0x1p62 + 0x1p10, Raised::invalid, Stop::taps_or_divisor},
        {40, 0.5, -1, 0x1p63, Raised::none, Stop::completed},                // -2^63 fits
        {40, 0.5, 1, 0x1p63 - 0x1p10, Raised::none, Stop::completed},        // largest below 2^63
        {40, 0.0, 500, kNaN, Raised::invalid, Stop::taps_or_divisor},      // tap count before divisor
        // Divisor: a zero, an infinite or a too small HP.
        {40, -0.0, 500, 0.2, Raised::divide_by_zero, Stop::taps_or_divisor},
        {40, kInf, 500, 0.2, Raised::divide_by_zero, Stop::taps_or_divisor},  // 1 / (1 / inf)
        {40, -kInf, 500, 0.2, Raised::divide_by_zero, Stop::taps_or_divisor},
        {40, 1e-306, 500, 0.2, Raised::overflow, Stop::taps_or_divisor},      // n / t overflows
        {40, -1e-320, 500, 0.2, Raised::overflow, Stop::taps_or_divisor},     // 1 / a overflows
        {40, 0.0, 0, 0.2, Raised::divide_by_zero, Stop::taps_or_divisor},     // divisor before design
        // Normalised cut-off of the design with PPS = 0; an infinite or NaN
        // dividend is no division by zero.
        {-40, 0.5, 0, 0.2, Raised::divide_by_zero, Stop::design},
        {-0.0, 0.5, 0, 0.2, Raised::invalid, Stop::design},
        {kInf, 0.5, 0, 0.2, Raised::none, Stop::completed},
        {kNaN, 0.5, 0, 0.2, Raised::none, Stop::completed},
    };
    std::vector<double> zero = {1.5, -0.0, kNaN};
    const std::vector<short> block = noise(3000, 9);
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LP " << c.lp << " HP " << c.hp << " PPS " << c.pps
                                          << " FiltL " << c.filtl);
        std::vector<double> old_zero(5, 2.0);
        SetUpFilters(35, 0.7, 250, 0.3, 5, old_zero.data(), 1);
        const double old_divisor = process_bank.hp_divisor;
        const int old_prime = process_bank.prime_count;

        const Raised r = raised([&] { SetUpFilters(c.lp, c.hp, c.pps, c.filtl, 3, zero.data(), 4); });
        EXPECT_EQ(name(r), name(c.expect));
        const FilterBankState& fb = process_bank;
        EXPECT_EQ(fb.channel_count, 3);
        EXPECT_EQ(fb.mode, 4);
        ASSERT_TRUE(fb.fir_states && fb.zero_levels && fb.delta && fb.baseline);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(bits(fb.zero_levels[ch]), bits(zero[static_cast<std::size_t>(ch)]));
            EXPECT_EQ(fb.delta[ch], 0.0);
            EXPECT_EQ(fb.baseline[ch], 0.0);
        }
        int set_up = 0;
        for (int ch = 0; ch < 3; ++ch) set_up += fb.fir_states[ch].is_set_up();
        switch (c.stop) {
        case Stop::taps_or_divisor:
            EXPECT_EQ(bits(fb.hp_divisor), bits(old_divisor));
            EXPECT_EQ(fb.prime_count, old_prime);
            EXPECT_EQ(set_up, 0);
            break;
        case Stop::design:
            EXPECT_EQ(fb.hp_divisor, 0.0);  // 20 * 0 / t
            EXPECT_EQ(fb.prime_count, 0);     // 0 * FiltL taps
            EXPECT_EQ(set_up, 0);
            break;
        case Stop::completed:
            EXPECT_NE(fb.prime_count, old_prime);
            break;
        }
        // A SetData on what is left returns 0, and a complete set-up cures it.
        StreamHost host(3000);
        EXPECT_EQ(host.feed(block, 1, 1), 0);
        std::vector<double> fine = {0, 0, 0};
        ASSERT_EQ(SetUpFilters(40, 0.5, 500, 0.2, 3, fine.data(), 0), 1);
        StreamHost cured(3000);
        cured.feed(block, 1, 1);
        EXPECT_EQ(cured.total, 3000 - 798);  // 266 priming frames of 3 channels
    }
}

struct FIdAllCase {
    int pps;
    double lp, hp, filtl;
    bool zero;
    Raised expect;
};

TEST(FpFIdAll, EachFailureComesBeforeTheFirstWriteAndText) {
    const FIdAllCase cases[] = {
        {500, 40, 0.5, kInf, true, Raised::invalid},            // tap count
        {500, 40, 0.5, -1e300, true, Raised::invalid},
        {2, 40, 0.5, 0x1p62, true, Raised::invalid},            // product 2^63
        {0, 40, 0.0, kNaN, true, Raised::invalid},              // tap count before cut-off and divisor
        {0, 40, 0.0, 0.2, true, Raised::divide_by_zero},        // cut-off before divisor
        {0, 0.0, 0.0, 0.2, true, Raised::invalid},              // 0 / 0 in the cut-off
        {0, -40, 0.5, 0.2, false, Raised::divide_by_zero},
        {500, 40, -0.0, 0.2, false, Raised::divide_by_zero},    // divisor, also without Zero
        {500, 0, kInf, 0.2, true, Raised::divide_by_zero},
        {500, 40, 1e-306, 0.2, true, Raised::overflow},
        {500, 0, -1e-320, 0.2, false, Raised::overflow},
    };
    const std::vector<short> orig = noise(800, 10);
    std::vector<double> zero(8, 0.0);
    for (const FIdAllCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "PPS " << c.pps << " LP " << c.lp << " HP " << c.hp
                                          << " FiltL " << c.filtl);
        std::vector<short> x = orig;
        Texts t;
        const Raised r = raised([&] {
            FIdAll(x.data(), 800, 8, c.pps, c.lp, c.hp, c.filtl, c.zero ? zero.data() : nullptr,
                   &t, ecgdsp::reliability::kRecordTexts);
        });
        EXPECT_EQ(name(r), name(c.expect));
        EXPECT_EQ(x, orig);
        EXPECT_TRUE(t.got.empty());
    }
}

// Boundary tap products that fit: FIdAll completes with the low 32 bits of
// the count (negative here, so no filter is designed) and changes nothing
// but what the baseline stage does.
TEST(FpFIdAll, ExtremeTapProductsInsideTheRangeComplete) {
    const std::vector<short> orig = noise(80, 11);
    for (const auto& c : {std::pair<int, double>{-1, 0x1p63}, {1, 0x1p63 - 0x1p10}}) {
        std::vector<short> x = orig;
        const Raised r = raised(
            [&] { FIdAll(x.data(), 80, 8, c.first, 40, 0.5, c.second, nullptr, nullptr, nullptr); });
        EXPECT_EQ(name(r), name(Raised::none)) << c.first << " x " << c.second;
        EXPECT_EQ(x, orig);
    }
}

class FpSetData : public ecgdsp::testing::FreshFilterBank {};

// Asserts what a SetData that stopped at sample k of its processed part
// leaves: samples before k written and counted, the failing one uncounted,
// with only the writes that came before its failure.
void expect_stopped(const StreamHost& h, const std::vector<short>& block, int skip, int mode) {
    const int k = h.total;
    EXPECT_EQ(h.pos, k);
    EXPECT_EQ(h.filled, k);
    ASSERT_LT(k, static_cast<int>(block.size()) - skip);
    for (int j = 0; j < k && mode == 0; ++j) ASSERT_EQ(h.raw[j], block[skip + j]) << j;
    EXPECT_EQ(h.raw[k], mode == 0 ? block[skip + k] : -1);  // the input goes in first
    EXPECT_EQ(h.filt[k], -1);  // the failing step comes before the filtered value
}

TEST_F(FpSetData, NonFiniteZeroLevelStopsAtThatChannelUntilTheNextSetUp) {
    const struct {
        double level;
        int mode, doLP, doHP;
    } cases[] = {
        {kInf, 0, 1, 0},  {-kInf, 0, 1, 0}, {kInf, 0, 0, 1}, {-kInf, 0, 0, 1},
        {kNaN, 0, 0, 1},  {kInf, 1, 0, 0},  {-kInf, 0, 1, 1}, {kNaN, 1, 1, 1},
    };
    const std::vector<short> block = noise(1500, 12);
    constexpr int kBad = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zero " << c.level << " mode " << c.mode << " LP "
                                          << c.doLP << " HP " << c.doHP);
        std::vector<double> zero = {0, c.level, 0};
        SetUpFilters(40, 0.5, 500, 0.2, 3, zero.data(), c.mode);  // primes 266 frames
        StreamHost host(1500);
        EXPECT_EQ(host.feed(block, c.doLP, c.doHP), 0);
        expect_stopped(host, block, 798, c.mode);
        EXPECT_EQ(host.total % 3, kBad);
        EXPECT_EQ(process_bank.prime_count, 800);  // the request is not cleared
        // The next call skips the priming frames again and fails again at
        // the same channel, overwriting the uncounted slot.
        const int before = host.total;
        host.feed(block, c.doLP, c.doHP);
        EXPECT_GE(host.total, before);
        EXPECT_LT(host.total - before, 3 * 2);
        EXPECT_EQ((host.total - before) % 3, kBad);
        // A set-up with finite levels cures it.
        std::vector<double> fine = {0, 0, 0};
        SetUpFilters(40, 0.5, 500, 0.2, 3, fine.data(), c.mode);
        const int cured = host.total;
        host.feed(block, c.doLP, c.doHP);
        EXPECT_EQ(host.total, cured + 1500 - 798);
    }
}

// A negative HP makes the estimate grow instead of settle: the output soon
// leaves the 64-bit range and its conversion fails. The sample and the
// estimate at which it fails follow from the stage's arithmetic.
TEST_F(FpSetData, DivergingBaselineStopsWhereTheRecursionLeavesTheRange) {
    const struct {
        double hp;
        int mode;
        short level;
    } cases[] = {{-1000, 0, 100}, {-5, 0, -7}, {-1000, 1, 100}, {-3, 0, 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "HP " << c.hp << " mode " << c.mode);
        std::vector<double> zero = {2.0};
        SetUpFilters(40, c.hp, 500, 0.001, 1, zero.data(), c.mode);  // one tap 1, nothing to prime
        const double k_div = process_bank.hp_divisor;
        ASSERT_LT(k_div, 0.0);
        const std::vector<short> block(4000, c.level);
        // The stage on its own, in plain double arithmetic.
        double b = 0, d = 0;
        int fails_at = -1;
        for (int k = 0; k < 4000; ++k) {
            const double w = c.level - 20 * b;
            if (!(w > -0x1p63 && w < 0x1p63)) {
                fails_at = k;
                break;
            }
            d = (w - zero[0]) - b;
            b = d / k_div + b;
        }
        ASSERT_GT(fails_at, 0);
        StreamHost host(4000);
        EXPECT_EQ(host.feed(block, 0, 1), 0);
        EXPECT_EQ(host.total, fails_at);
        expect_stopped(host, block, 0, c.mode);
        EXPECT_EQ(bits(process_bank.delta[0]), bits(d));  // as after the last counted sample
        EXPECT_EQ(bits(process_bank.baseline[0]), bits(b));
        // Later calls fail at their first sample until the next set-up.
        host.feed(block, 0, 1);
        EXPECT_EQ(host.total, fails_at);
        SetUpFilters(40, 0.5, 500, 0.001, 1, zero.data(), c.mode);
        host.feed(block, 0, 1);
        EXPECT_EQ(host.total, fails_at + 4000);
    }
}

} // namespace
