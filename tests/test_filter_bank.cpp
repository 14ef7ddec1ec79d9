/*
 * Tests SetUpFilters and release_filter_bank by looking straight into the shared process_bank. A
 * set-up first replaces the channel count, mode, zero levels and per-channel arrays, then writes
 * hp_divisor, then prime_count, and sets up the FIRs last. A failure throws at its step and leaves
 * what the earlier steps wrote, so the failure tests run a good set-up first and then check which
 * fields still hold its values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "filter/filter_bank.hpp"
#include "support/filter_bank.hpp"

using namespace ecgdsp;

namespace {

class FilterBankTest : public ecgdsp::testing::FreshFilterBank {
protected:
    std::vector<double> zero8 = std::vector<double>(8, 0.0);
};

// Needs fir_states to be allocated: a release nulls the array but keeps channel_count, so a call
// after releasing eight channels would index a null array.
int set_up_records() {
    int n = 0;
    for (int c = 0; c < process_bank.channel_count; ++c) n += process_bank.fir_states[c].is_set_up();
    return n;
}

} // namespace

// pps times filtl is cut to a whole number, and an even one gets one more tap: 500 x 0.2 gives
// 100, so 101 taps and a prime_count of -8 x 100 = -800. As a double, 0.3 lies just below 0.3, and
// 500 x 0.3 must give 149, not the 150 of a product first rounded to double.
TEST_F(FilterBankTest, TapCountPrimeCountAndOddLength) {
    const struct {
        int pps;
        double filtl;
        int prime, taps;
    } cases[] = {{500, 0.3, -1192, 149}, {250, 0.3, -592, 75},   {1000, 0.3, -2392, 299},
                 {500, 0.6, -2392, 299}, {500, 0.7, -2792, 349}, {500, 0.2, -800, 101},
                 {500, 0.001, 0, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(SetUpFilters(40, 0.5, c.pps, c.filtl, 8, zero8.data(), 0), 1);
        EXPECT_EQ(process_bank.prime_count, c.prime) << c.pps << " x " << c.filtl;
        EXPECT_EQ(process_bank.fir_states[0].tap_count(), c.taps) << c.pps << " x " << c.filtl;
        EXPECT_EQ(set_up_records(), 8);
    }
}

TEST_F(FilterBankTest, FillsEveryFieldAsDescribed) {
    // Under == a NaN differs from itself and -0.0 equals 0.0, so only a comparison of bytes shows
    // that the levels arrive unchanged.
    double zero[3] = {-0.0, std::numeric_limits<double>::quiet_NaN(), 1024.5};
    std::uint64_t nan_bits = 0x7ff8dead0000beefull;
    std::memcpy(&zero[1], &nan_bits, sizeof nan_bits);
    ASSERT_EQ(SetUpFilters(40, 0.5, 500, 0.2, 3, zero, 7), 1);
    EXPECT_EQ(process_bank.channel_count, 3);
    EXPECT_EQ(process_bank.mode, 7);
    EXPECT_EQ(std::memcmp(process_bank.zero_levels.get(), zero, sizeof zero), 0);  // bit for bit
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(process_bank.delta[c], 0.0);
        EXPECT_EQ(process_bank.baseline[c], 0.0);
    }
    // About 10000 / 3.2515 = 3075; the relative tolerance leaves room for another order of
    // rounding.
    const double closed = 20.0 * 500 / (6.283185307179586 * 0.5 * 1.035);
    EXPECT_NEAR(process_bank.hp_divisor, closed, 1e-12 * closed);
    // The taps are the design's: DC gain 1.
    double sum = 0;
    for (double t : process_bank.fir_states[2].taps()) sum += t;
    EXPECT_NEAR(sum, 1.0, 1e-14);
}

TEST_F(FilterBankTest, ARebuildReleasesExactlyThePreviousRecords) {
    SetUpFilters(40, 0.5, 500, 0.2, 3, zero8.data(), 0);
    EXPECT_EQ(set_up_records(), 3);
    SetUpFilters(40, 0.5, 500, 0.2, 8, zero8.data(), 1);
    EXPECT_EQ(process_bank.channel_count, 8);
    EXPECT_EQ(set_up_records(), 8);
    SetUpFilters(40, 0.5, 500, 0.2, 0, zero8.data(), 0);  // no channels: empty arrays
    EXPECT_EQ(process_bank.channel_count, 0);
    // An empty bank still owns an array, while a released one has a null pointer.
    EXPECT_NE(process_bank.fir_states, nullptr);
}

TEST_F(FilterBankTest, HpZeroFailsInTheDivisorStepAfterTheArraysWereReplaced) {
    SetUpFilters(40, 0.5, 500, 0.3, 2, zero8.data(), 0);
    const double old_divisor = process_bank.hp_divisor;
    const int old_prime = process_bank.prime_count;
    double zero[4] = {1, 2, 3, 4};
    EXPECT_THROW(SetUpFilters(40, 0.0, 500, 0.2, 4, zero, 5), DivideByZeroError);
    EXPECT_EQ(process_bank.channel_count, 4);
    EXPECT_EQ(process_bank.mode, 5);
    EXPECT_EQ(process_bank.zero_levels[3], 4.0);
    // The zero HP threw before either field was written: prime_count stays at -1192 instead of the
    // -800 of 500 x 0.2.
    EXPECT_EQ(process_bank.hp_divisor, old_divisor);
    EXPECT_EQ(process_bank.prime_count, old_prime);
    EXPECT_EQ(set_up_records(), 0);
    // The next set-up and the release still work.
    EXPECT_EQ(SetUpFilters(40, 0.5, 500, 0.2, 4, zero, 0), 1);
    EXPECT_EQ(set_up_records(), 4);
}

TEST_F(FilterBankTest, PpsZeroFailsInTheDesignStep) {
    for (double lp : {40.0, 0.0}) {
        SetUpFilters(40, 0.5, 500, 0.3, 2, zero8.data(), 0);
        if (lp != 0)
            EXPECT_THROW(SetUpFilters(lp, 0.5, 0, 0.2, 2, zero8.data(), 0), DivideByZeroError);
        else
            EXPECT_THROW(SetUpFilters(lp, 0.5, 0, 0.2, 2, zero8.data(), 0), InvalidOperationError);
        // The good set-up left both fields non-zero, so these zeros show that pps = 0 passed the
        // divisor and priming steps. Only the design's lp / pps fails: 40 / 0 divides by zero, 0 /
        // 0 is invalid.
        EXPECT_EQ(process_bank.hp_divisor, 0.0);
        EXPECT_EQ(process_bank.prime_count, 0);
        EXPECT_EQ(set_up_records(), 0);
    }
}

TEST_F(FilterBankTest, OtherFailuresAtTheirSteps) {
    SetUpFilters(40, 0.5, 500, 0.3, 2, zero8.data(), 0);
    EXPECT_THROW(SetUpFilters(40, 0.5, 500, std::numeric_limits<double>::quiet_NaN(), 2,
                              zero8.data(), 0),
                 InvalidOperationError);
    // Two channels give the same -1192 as eight do: the factor 8 does not follow the channel
    // count.
    EXPECT_EQ(process_bank.prime_count, -1192);  // the tap count failed before the request changed
    // 1e-320 is subnormal, so its reciprocal exceeds the range of a double.
    EXPECT_THROW(SetUpFilters(40, 1e-320, 500, 0.2, 2, zero8.data(), 0), OverflowError);
    EXPECT_EQ(process_bank.prime_count, -1192);
    ASSERT_EQ(SetUpFilters(40, -0.5, 500, 0.2, 2, zero8.data(), 0), 1);
    EXPECT_LT(process_bank.hp_divisor, 0.0);
}

TEST_F(FilterBankTest, RejectedDesignsStillSetUpEveryChannel) {
    // LP = 0 cannot be designed: the records are set up with zero taps.
    ASSERT_EQ(SetUpFilters(0, 0.5, 500, 0.2, 2, zero8.data(), 0), 1);
    EXPECT_EQ(set_up_records(), 2);
    for (double t : process_bank.fir_states[0].taps()) EXPECT_EQ(t, 0.0);
    // A product below one: no priming, a one-tap filter.
    ASSERT_EQ(SetUpFilters(40, 0.5, 500, 0.001, 2, zero8.data(), 0), 1);
    EXPECT_EQ(process_bank.prime_count, 0);
    ASSERT_EQ(process_bank.fir_states[0].tap_count(), 1);
    EXPECT_EQ(process_bank.fir_states[0].taps()[0], 1.0);
}

TEST_F(FilterBankTest, ReleaseWorksWithoutAnySetUpAndTwice) {
    release_filter_bank(process_bank);
    EXPECT_EQ(process_bank.fir_states, nullptr);
    SetUpFilters(40, 0.5, 500, 0.2, 8, zero8.data(), 3);
    release_filter_bank(process_bank);
    EXPECT_EQ(process_bank.fir_states, nullptr);
    EXPECT_EQ(process_bank.zero_levels, nullptr);
    EXPECT_EQ(process_bank.channel_count, 8);  // scalars keep their values
    EXPECT_EQ(process_bank.mode, 3);
    release_filter_bank(process_bank);
}
