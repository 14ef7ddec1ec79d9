#include <gtest/gtest.h>

#include "support/signals.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/fir.hpp"
#include "dsp/sample.hpp"
#include "filter/baseline_stage.hpp"
#include "filter/stream_block.hpp"
#include "support/filter_bank.hpp"

using namespace ecgdsp;
using ecgdsp::testing::StreamHost;

namespace {

class SetDataTest : public ecgdsp::testing::FreshFilterBank {};

using ecgdsp::testing::direct_fir;
using ecgdsp::testing::noise;
using ecgdsp::testing::sample_of;

// The bank's FIR at 500 samples per second and 40 Hz: odd length.
std::vector<double> lowpass_taps(double filtl) {
    int n = static_cast<int>(500 * filtl + 1e-9);
    if (n % 2 == 0) ++n;
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    design_lowpass(40.0 / 500, h.data(), n, kWindowHamming, 1);
    return h;
}

void set_up(int ch, double filtl, int mode, std::vector<double> zero = {}) {
    zero.resize(static_cast<std::size_t>(ch), 0.0);
    SetUpFilters(40, 0.5, 500, filtl, ch, zero.data(), mode);
}

} // namespace

TEST_F(SetDataTest, FirstCallAfterSetUpPrimesWithTheStartOfItsBlock) {
    const struct {
        int ch;
        double filtl;
        int len, written;
    } cases[] = {{8, 0.2, 1000, 200}, {8, 0.3, 2000, 808}, {12, 0.3, 2400, 1212},
                 {8, 0.001, 1000, 1000}, {8, 0.2, 400, 0}};
    for (const auto& c : cases) {
        set_up(c.ch, c.filtl, 0);
        StreamHost host(100000);
        host.feed(noise(static_cast<std::size_t>(c.len), 1), 1, 1);
        EXPECT_EQ(host.total, c.written) << c.ch << " ch, " << c.filtl << " s";
        EXPECT_EQ(host.pos, c.written);
        EXPECT_EQ(host.filled, c.written);
        EXPECT_EQ(process_bank.prime_count, 0);
        host.feed(noise(1000, 2), 1, 1);  // later calls write their whole block
        EXPECT_EQ(host.total, c.written + 1000 / c.ch * c.ch);
    }
}

// The priming samples go into the FIR unchanged (no zero level taken off);
// the written samples are low-passed around the zero level.
TEST_F(SetDataTest, PrimedHistoryAndLowPassStageMatchTheOracle) {
    const int ch = 4;
    const std::vector<double> zero = {100.0, -250.5, 0.0, 7.25};
    set_up(ch, 0.2, 0, zero);
    const std::vector<short> block = noise(4000, 5);
    StreamHost host(4000);
    host.feed(block, 1, 0);
    const int primed = 800 / ch;  // frames
    for (int c = 0; c < ch; ++c) {
        std::vector<double> in;
        for (int i = 0; i < 1000; ++i) in.push_back(block[i * ch + c] - (i < primed ? 0 : zero[c]));
        const std::vector<double> y = direct_fir(lowpass_taps(0.2), in);
        for (int i = primed; i < 1000; ++i) {
            const int k = (i - primed) * ch + c;
            ASSERT_TRUE(sample_of(host.filt[k], y[i] + zero[c])) << "frame " << i << " ch " << c;
            ASSERT_EQ(host.raw[k], block[i * ch + c]);
        }
    }
}

TEST_F(SetDataTest, SamplesAfterTheLastWholeFrameAreIgnored) {
    set_up(8, 0.001, 0);
    StreamHost host(2000);
    host.feed(noise(1003, 3), 0, 0);
    EXPECT_EQ(host.total, 1000);
    EXPECT_EQ(host.raw[1000], -1);
}

// Each row of the mode table: what goes into the two ring buffers and which
// state moves.
TEST_F(SetDataTest, ModeAndStageSwitches) {
    const std::vector<short> block = noise(800, 9);
    struct Out {
        std::vector<short> raw, filt;
        std::int64_t fir_moved;
        double baseline;
    };
    auto run = [&](int mode, int doLP, int doHP) {
        std::vector<double> zero = {10.0, -10.0};
        SetUpFilters(40, 0.5, 500, 0.05, 2, zero.data(), mode);
        process_bank.prime_count = 0;  // no priming: every sample is written
        const std::int64_t pos0 = process_bank.fir_states[0].samples_taken();
        StreamHost host(800);
        host.feed(block, doLP, doHP);
        return Out{host.raw, host.filt, process_bank.fir_states[0].samples_taken() - pos0, process_bank.baseline[1]};
    };
    const Out none = run(0, 0, 0), lp = run(0, 1, 0), hp = run(0, 0, 1), both = run(0, 1, 1);
    const Out full = run(1, 0, 0), full2 = run(7, 1, 0);
    const std::vector<short>& input = block;
    for (const Out* o : {&none, &lp, &hp, &both}) EXPECT_EQ(o->raw, input);
    EXPECT_EQ(none.filt, input);
    EXPECT_EQ(none.fir_moved, 0);  // FIR history stood still
    EXPECT_EQ(none.baseline, 0.0);
    EXPECT_EQ(lp.baseline, 0.0);
    EXPECT_EQ(lp.fir_moved, 400);
    EXPECT_EQ(hp.fir_moved, 0);
    // What each stage makes of the input: the low-pass around the zero
    // level (the oracle's convolution), the baseline stage on the input,
    // and the baseline stage on the low-passed values.
    const double zero[2] = {10.0, -10.0};
    const double divisor = 20.0 * 500 / ((1 / (1 / (6.283185307179586 * 0.5))) * 1.035);
    std::vector<double> low(block.size());
    for (int c = 0; c < 2; ++c) {
        std::vector<double> in;
        for (std::size_t k = c; k < block.size(); k += 2) in.push_back(block[k] - zero[c]);
        const std::vector<double> y = direct_fir(lowpass_taps(0.05), in);
        for (std::size_t i = 0; i < y.size(); ++i) low[2 * i + c] = y[i] + zero[c];
    }
    double b_hp[2] = {0, 0}, b_both[2] = {0, 0};
    for (std::size_t k = 0; k < block.size(); ++k) {
        const int c = static_cast<int>(k % 2);
        ASSERT_TRUE(sample_of(lp.filt[k], low[k])) << k;
        const double w_hp = block[k] - 20 * b_hp[c];
        ASSERT_EQ(hp.filt[k], static_cast<short>(w_hp)) << k;  // |w| stays far inside the range
        b_hp[c] = ((w_hp - zero[c]) - b_hp[c]) / divisor + b_hp[c];
        const double w_both = low[k] - 20 * b_both[c];
        ASSERT_TRUE(sample_of(both.filt[k], w_both)) << k;
        b_both[c] = ((w_both - zero[c]) - b_both[c]) / divisor + b_both[c];
    }
    EXPECT_EQ(hp.baseline, b_hp[1]);
    // A non-zero mode filters fully whatever the flags say, into both buffers.
    EXPECT_EQ(full.filt, both.filt);
    EXPECT_EQ(full.raw, both.filt);
    EXPECT_EQ(full2.raw, both.filt);
    EXPECT_EQ(full2.filt, both.filt);
}

TEST_F(SetDataTest, BaselineStageAloneDividesAConstantOffsetBy21) {
    set_up(1, 0.001, 0, {0.0});
    process_bank.hp_divisor = 1000;
    StreamHost host(5000);
    host.feed(std::vector<short>(5000, 100), 0, 1);
    const std::vector<short> start(host.filt.begin(), host.filt.begin() + 5);
    EXPECT_EQ(start, (std::vector<short>{100, 98, 96, 94, 92}));
    EXPECT_EQ(host.filt.back(), 4);  // w tends to 100/21
    EXPECT_NEAR(process_bank.baseline[0], 100.0 / 21, 1e-9);
    for (short r : host.raw) ASSERT_EQ(r, 100);
}

TEST_F(SetDataTest, RingBookkeeping) {
    set_up(4, 0.001, 0);
    const std::vector<short> frame = {1, 2, 3, 4};
    {
        StreamHost host(10);
        host.pos = 8;
        host.filled = 9;
        host.feed(frame, 0, 0);
        EXPECT_EQ(host.raw[8], 1);
        EXPECT_EQ(host.raw[9], 2);
        EXPECT_EQ(host.raw[0], 3);
        EXPECT_EQ(host.raw[1], 4);
        EXPECT_EQ(host.pos, 2);
        EXPECT_EQ(host.filled, 10);
    }
    {
        StreamHost host(10);
        host.pos = 12;  // beyond the end: the first sample goes to slot 0
        host.filled = 25;
        host.total = INT_MAX;
        host.feed(frame, 0, 0);
        EXPECT_EQ(host.raw[0], 1);
        EXPECT_EQ(host.pos, 4);
        EXPECT_EQ(host.filled, 25);
        EXPECT_EQ(host.total, INT_MIN + 3);
    }
    {
        StreamHost host(1);
        host.feed(frame, 0, 0);
        EXPECT_EQ(host.raw[0], 4);
        EXPECT_EQ(host.pos, 0);
        EXPECT_EQ(host.filled, 1);
        EXPECT_EQ(host.total, 4);
    }
}

TEST_F(SetDataTest, NullBufferIsReportedAfterThePendingPriming) {
    set_up(8, 0.2, 0);
    const std::int64_t pos0 = process_bank.fir_states[0].samples_taken();
    StreamHost host(4000);
    host.rp = host.raw.data();
    host.fp = nullptr;
    const std::vector<short> block = noise(1000, 4);
    EXPECT_EQ(SetData(1000, 1, 1, const_cast<short*>(block.data()), &host.rp, &host.fp,
                      &host.filled, &host.pos, &host.total, host.len),
              0);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(process_bank.fir_states[0].samples_taken(), pos0 + 100);  // primed with 100 frames
    EXPECT_EQ(process_bank.prime_count, 0);
    EXPECT_EQ(host.total, 0);
    EXPECT_EQ(host.pos, 0);
    EXPECT_EQ(host.raw[0], -1);
    host.feed(block, 1, 1);  // nothing left to prime: the whole block
    EXPECT_EQ(host.total, 1000);
    EXPECT_EQ(reports, 1);

    // A null input block is reported too, with nothing written.
    host.rp = host.raw.data();
    host.fp = host.filt.data();
    SetData(8, 1, 1, nullptr, &host.rp, &host.fp, &host.filled, &host.pos, &host.total, host.len);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(host.total, 1000);
}

TEST_F(SetDataTest, WithoutAFilterBankNothingIsWritten) {
    StreamHost host(100);
    EXPECT_EQ(host.feed(noise(64, 1), 1, 1), 0);
    EXPECT_EQ(host.total, 0);
    EXPECT_EQ(host.raw[0], -1);
    EXPECT_EQ(reports, 0);
    // A set-up that failed before its arrays were all allocated leaves no
    // bank to run either.
    set_up(8, 0.2, 0);
    process_bank.baseline.reset();
    EXPECT_EQ(host.feed(noise(1600, 1), 1, 1), 0);
    EXPECT_EQ(host.total, 0);
}

TEST_F(SetDataTest, NullBlockOnTheFirstCallPrimesNothingAndClearsTheRequest) {
    set_up(8, 0.2, 0);
    const std::int64_t pos0 = process_bank.fir_states[0].samples_taken();
    StreamHost host(2000);
    host.rp = host.raw.data();
    host.fp = host.filt.data();
    SetData(1000, 1, 1, nullptr, &host.rp, &host.fp, &host.filled, &host.pos, &host.total, host.len);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(process_bank.fir_states[0].samples_taken(), pos0);
    EXPECT_EQ(process_bank.prime_count, 0);
    host.feed(noise(1000, 2), 1, 1);
    EXPECT_EQ(host.total, 1000);
}

TEST_F(SetDataTest, FailureStopsTheCallWithTheStateLeftAsItWas) {
    // A zero level that is not a number fails at the first sample that uses it.
    set_up(8, 0.2, 0, {0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0});
    StreamHost host(4000);
    const std::vector<short> block = noise(1000, 6);
    EXPECT_EQ(host.feed(block, 1, 0), 0);
    EXPECT_EQ(host.total, 3);  // channels 0..2 of the first frame
    EXPECT_EQ(host.pos, 3);
    EXPECT_EQ(host.filled, 3);
    EXPECT_EQ(host.raw[3], block[800 + 3]);  // its raw write stays, uncounted
    EXPECT_EQ(process_bank.prime_count, 800);   // the request is not cleared
    // The next call primes nothing, skips the priming frames again, fails again.
    host.feed(block, 1, 0);
    EXPECT_EQ(host.total, 6);
    EXPECT_EQ(host.raw[6], block[800 + 3]);
    // A new set-up cures it.
    set_up(8, 0.001, 0);
    host.feed(block, 1, 0);
    EXPECT_EQ(host.total, 1006);
}

TEST_F(SetDataTest, FailingDivisionLeavesTheNewDeltaAndTheOldBaseline) {
    set_up(1, 0.001, 0, {0.0});
    process_bank.hp_divisor = 1e-310;  // 100 / 1e-310 overflows
    StreamHost host(10);
    host.feed(std::vector<short>{100, 100}, 0, 1);
    EXPECT_EQ(host.filt[0], 100);
    EXPECT_EQ(host.total, 0);
    EXPECT_EQ(process_bank.delta[0], 100.0);
    EXPECT_EQ(process_bank.baseline[0], 0.0);
}

TEST_F(SetDataTest, DivergingBaselineKeepsFailingUntilTheNextSetUp) {
    std::vector<double> zero = {0.0};
    SetUpFilters(40, -1000, 500, 0.001, 1, zero.data(), 0);  // divisor about -1.5
    ASSERT_LT(process_bank.hp_divisor, 0);
    StreamHost host(1000);
    const std::vector<short> block(1000, 100);
    host.feed(block, 0, 1);
    const int written = host.total;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 100);
    host.feed(block, 0, 1);
    EXPECT_EQ(host.total, written);
    SetUpFilters(40, 0.5, 500, 0.001, 1, zero.data(), 0);
    host.feed(block, 0, 1);
    EXPECT_EQ(host.total, written + 1000);
}

TEST_F(SetDataTest, OutOfRangeValuesSaturateInsteadOfWrapping) {
    set_up(1, 0.001, 0, {0.0});
    process_bank.baseline[0] = -400.0;  // w = 32000 + 8000 = 40000
    StreamHost host(4);
    host.feed(std::vector<short>{32000}, 0, 1);
    EXPECT_EQ(host.filt[0], 32767);
    process_bank.baseline[0] = 400.0;  // w = -32000 - 8000
    host.feed(std::vector<short>{-32000}, 0, 1);
    EXPECT_EQ(host.filt[1], -32768);
}

// Divisors on both sides of where the unchecked processing applies: both
// follow the oracle's low-pass and the baseline update on the unrounded value.
TEST_F(SetDataTest, CheckedAndUncheckedProcessingFollowTheOracle) {
    for (double divisor : {10.6, 1000.0}) {
        const std::vector<double> zero = {3.5, -120.0};
        set_up(2, 0.05, 1, zero);
        process_bank.prime_count = 0;
        process_bank.hp_divisor = divisor;
        const std::vector<short> block = noise(2000, 11, 20000);
        StreamHost host(2000);
        host.feed(block, 0, 0);
        double b[2] = {0, 0};
        std::vector<double> y[2];
        for (int c = 0; c < 2; ++c) {
            std::vector<double> in;
            for (int k = c; k < 2000; k += 2) in.push_back(block[k] - zero[c]);
            y[c] = direct_fir(lowpass_taps(0.05), in);
        }
        for (int k = 0; k < 2000; ++k) {
            const int c = k % 2;
            const double w = y[c][k / 2] + zero[c] - 20 * b[c];
            ASSERT_TRUE(sample_of(host.filt[k], w)) << "divisor " << divisor << " at " << k;
            ASSERT_EQ(host.raw[k], host.filt[k]);
            b[c] = ((w - zero[c]) - b[c]) / divisor + b[c];
        }
        EXPECT_NEAR(process_bank.baseline[1], b[1], 1e-9);
    }
}

// A ring shorter than the block is written sample by sample in the block's
// order, so it ends with the block's last samples, each as a longer ring got
// it, and the filter states end the same.
TEST_F(SetDataTest, RingShorterThanTheBlockKeepsTheLastSamples) {
    const std::vector<short> block = noise(2400, 12);
    std::vector<std::vector<short>> filt;
    std::vector<double> baseline;
    for (int len : {5000, 700}) {
        set_up(4, 0.2, 1, {5, -5, 0, 100});
        StreamHost host(len);
        host.feed(block, 1, 1);
        host.feed(block, 1, 1);
        filt.push_back(host.filt);
        baseline.push_back(process_bank.baseline[3]);
        EXPECT_EQ(host.total, 1600 + 2400);
        EXPECT_EQ(host.pos, 4000 % len);
    }
    for (int k = 0; k < 700; ++k) ASSERT_EQ(filt[1][(4000 - 700 + k) % 700], filt[0][4000 - 700 + k]) << k;
    EXPECT_EQ(baseline[0], baseline[1]);
}

// Banks of a host's own: each keeps its own state, gives what the process's
// bank gives for the same calls, and leaves the process's bank alone.
TEST_F(SetDataTest, BanksOfTheirOwnAreIndependentOfEachOtherAndOfTheProcessBank) {
    const std::vector<double> zero_a = {100.0, -250.5, 0.0}, zero_b = {3.0, 4.0, 5.0, 6.0, 7.0};
    const std::vector<short> block_a = noise(3000, 11), block_b = noise(4000, 12);
    // What the process's bank makes of each set-up and its blocks alone.
    auto through_process_bank = [](const std::vector<double>& zero, int mode, int do_lp, int do_hp,
                                   const std::vector<short>& block) {
        SetUpFilters(40, 0.5, 500, 0.2, static_cast<int>(zero.size()), const_cast<double*>(zero.data()), mode);
        StreamHost host(5000);
        for (int k = 0; k < 3; ++k) host.feed(block, do_lp, do_hp);
        return host;
    };
    const StreamHost want_a = through_process_bank(zero_a, 0, 1, 1, block_a);
    const StreamHost want_b = through_process_bank(zero_b, 1, 0, 0, block_b);
    const double process_divisor = process_bank.hp_divisor;
    const int process_channels = process_bank.channel_count;

    FilterBankState a, b;
    ASSERT_EQ(set_up_filters(a, 40, 0.5, 500, 0.2, 3, zero_a.data(), 0), 1);
    ASSERT_EQ(set_up_filters(b, 40, 0.5, 500, 0.2, 5, zero_b.data(), 1), 1);
    StreamHost host_a(5000), host_b(5000);
    auto feed = [](FilterBankState& bank, StreamHost& host, const std::vector<short>& block, int do_lp,
                   int do_hp) {
        host.rp = host.raw_ptr();
        host.fp = host.filt_ptr();
        return stream_block(bank, static_cast<int>(block.size()), do_lp, do_hp, block.data(), &host.rp,
                            &host.fp, &host.filled, &host.pos, &host.total, host.len, nullptr, nullptr);
    };
    for (int k = 0; k < 3; ++k) {  // the two banks' calls interleaved
        EXPECT_EQ(feed(a, host_a, block_a, 1, 1), 0);
        EXPECT_EQ(feed(b, host_b, block_b, 0, 0), 0);
    }
    EXPECT_EQ(host_a.raw, want_a.raw);
    EXPECT_EQ(host_a.filt, want_a.filt);
    EXPECT_EQ(host_a.total, want_a.total);
    EXPECT_EQ(host_b.filt, want_b.filt);
    EXPECT_EQ(host_b.pos, want_b.pos);
    EXPECT_EQ(process_bank.hp_divisor, process_divisor);
    EXPECT_EQ(process_bank.channel_count, process_channels);

    // A missing buffer goes to the bank's caller's report, with its context,
    // not to the process's report.
    int own_reports = 0;
    short* missing = nullptr;
    short* filt = host_a.filt_ptr();
    stream_block(a, 300, 1, 1, block_a.data(), &missing, &filt, &host_a.filled, &host_a.pos,
                 &host_a.total, host_a.len, [](void* n) { ++*static_cast<int*>(n); }, &own_reports);
    EXPECT_EQ(own_reports, 1);
    EXPECT_EQ(reports, 0);
    release_filter_bank(a);
    EXPECT_EQ(a.fir_states, nullptr);
}

// Channels side by side give, bit for bit, what the library's own objects
// give sample by sample in the block's order (each channel's FIR stepped,
// its baseline stage in the checked arithmetic): every channel count up to
// twelve, odd block lengths, ring buffers that wrap, each stage setting.
TEST_F(SetDataTest, ChannelsSideBySideGiveWhatTheObjectsGiveSampleBySample) {
    struct Setting {
        int mode, do_lp, do_hp;
    };
    for (int ch = 1; ch <= 12; ++ch) {
        std::vector<double> zero;
        for (int c = 0; c < ch; ++c) zero.push_back(c % 4 == 1 ? 0.0 : 37.25 * (c - 5));
        for (const Setting st : {Setting{1, 0, 0}, Setting{0, 1, 1}, Setting{0, 0, 1}}) {
            // 35 Hz: no tap of the design is zero.
            SetUpFilters(35, 0.5, 500, 0.2, ch, zero.data(), st.mode);
            process_bank.prime_count = 0;  // every sample is written
            std::vector<FirState> firs(process_bank.fir_states.get(), process_bank.fir_states.get() + ch);
            std::vector<BaselineStage<CheckedArithmetic>> stages;
            for (int c = 0; c < ch; ++c)
                stages.emplace_back(zero[c], process_bank.hp_divisor, 0.0, 0.0);
            StreamHost host(1999);
            std::vector<short> raw(1999, -1), filt(1999, -1);
            int pos = 0;
            for (int frames : {1, 7, 40, 131, 40}) {
                const std::vector<short> block = noise(static_cast<std::size_t>(frames * ch), 3u * ch + frames);
                host.feed(block, st.do_lp, st.do_hp);
                for (std::size_t k = 0; k < block.size(); ++k, pos = (pos + 1) % 1999) {
                    const int c = static_cast<int>(k % static_cast<std::size_t>(ch));
                    const double x = block[k], z = zero[c];
                    const bool lp = st.mode != 0 || st.do_lp;
                    const double v = lp ? checked::add(firs[c].step(checked::sub(x, z)), z) : x;
                    const double w = stages[c].output(v);
                    raw[pos] = st.mode != 0 ? to_sample(w) : block[k];
                    filt[pos] = to_sample(w);
                    stages[c].update(w);
                }
                ASSERT_EQ(host.raw, raw) << ch << " channels, mode " << st.mode << ", " << frames << " frames";
                ASSERT_EQ(host.filt, filt) << ch << " channels, mode " << st.mode << ", " << frames << " frames";
            }
            for (int c = 0; c < ch; ++c) {
                EXPECT_EQ(process_bank.baseline[c], stages[c].baseline()) << ch << " channels, channel " << c;
                EXPECT_EQ(process_bank.delta[c], stages[c].delta()) << ch << " channels, channel " << c;
            }
        }
    }
}

// Calls that take other paths between grouped ones (the low-pass alone, the
// baseline stage alone, neither, a block longer than the ring, which is
// processed sample by sample) leave every channel's FIR where stepping it sample by
// sample leaves it, and so do grouped calls after them; long runs of
// grouped calls move the groups' windows to the front of their storage.
TEST_F(SetDataTest, SwitchingPathsBetweenCallsKeepsEveryFilterInStep) {
    struct Call {
        int frames, do_lp, do_hp;
    };
    const Call calls[] = {{40, 1, 1},  {7, 1, 0},   {40, 1, 1},  {1, 0, 1},  {112, 1, 1},
                          {113, 1, 1}, {900, 1, 1}, {40, 1, 1},  {2600, 1, 1}, {40, 1, 1},
                          {1100, 1, 1}, {13, 1, 1}, {3, 0, 0},   {5, 1, 1},   {2, 1, 0}};
    for (int ch : {8, 13, 16}) {
        std::vector<double> zero;
        for (int c = 0; c < ch; ++c) zero.push_back(c % 3 == 0 ? 0.0 : -11.5 * c);
        SetUpFilters(35, 0.5, 500, 0.2, ch, zero.data(), 0);
        process_bank.prime_count = 0;
        std::vector<FirState> firs(process_bank.fir_states.get(), process_bank.fir_states.get() + ch);
        std::vector<BaselineStage<CheckedArithmetic>> stages;
        for (int c = 0; c < ch; ++c) stages.emplace_back(zero[c], process_bank.hp_divisor, 0.0, 0.0);
        const int len = 20011;  // shorter than the 2600-frame block, longer than the others
        StreamHost host(len);
        std::vector<short> raw(len, -1), filt(len, -1);
        int pos = 0, k_call = 0;
        for (const Call& call : calls) {
            const std::vector<short> block =
                noise(static_cast<std::size_t>(call.frames * ch), 7u * ch + static_cast<unsigned>(k_call++));
            host.feed(block, call.do_lp, call.do_hp);
            for (std::size_t k = 0; k < block.size(); ++k, pos = (pos + 1) % len) {
                const int c = static_cast<int>(k % static_cast<std::size_t>(ch));
                const double x = block[k], z = zero[c];
                double v = call.do_lp ? checked::add(firs[c].step(checked::sub(x, z)), z) : x;
                if (call.do_hp) {
                    v = stages[c].output(v);
                    stages[c].update(v);
                }
                raw[pos] = block[k];
                filt[pos] = to_sample(v);
            }
            ASSERT_EQ(host.filt, filt) << ch << " channels, call " << k_call;
            ASSERT_EQ(host.raw, raw) << ch << " channels, call " << k_call;
        }
        // After a call by another path every filter counts what it took.
        for (int c = 0; c < ch; ++c)
            EXPECT_EQ(process_bank.fir_states[c].samples_taken(), firs[c].samples_taken()) << c;
    }
}
