// A failed allocation at every allocation of SetUpFilters, SetData and
// FIdAll in turn: each leaves the state its failure handling describes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "filter/filter_bank.hpp"
#include "support/filter_bank.hpp"
#include "support/alloc_seam.hpp"
#include "reliability/helpers.hpp"

using namespace ecgdsp;
using ecgdsp::reliability::bits;
using ecgdsp::reliability::noise;
using ecgdsp::reliability::Texts;
using ecgdsp::testing::StreamHost;

namespace {

struct SetUpArgs {
    double lp, hp;
    int pps;
    double filtl;
    int ch;
    int mode;
    std::vector<double> zero;

    void call() const {
        SetUpFilters(lp, hp, pps, filtl, ch, const_cast<double*>(zero.data()), mode);
    }
};

// What a SetData over a fixed block leaves in the host's buffers.
struct Fed {
    std::vector<short> raw, filt;
    int filled, pos, total;
    bool operator==(const Fed& o) const {
        return raw == o.raw && filt == o.filt && filled == o.filled && pos == o.pos &&
               total == o.total;
    }
};

Fed feed(const std::vector<short>& block, int doLP, int doHP) {
    StreamHost host(3000);
    EXPECT_EQ(host.feed(block, doLP, doHP), 0);
    return {host.raw, host.filt, host.filled, host.pos, host.total};
}

int set_up_prefix(const FilterBankState& fb) {
    int k = 0;
    while (k < fb.channel_count && fb.fir_states[k].is_set_up()) ++k;
    for (int c = k; c < fb.channel_count; ++c)
        EXPECT_FALSE(fb.fir_states[c].is_set_up()) << "record " << c << " set up after a gap";
    return k;
}

class AllocSetUpFilters : public ecgdsp::testing::FreshFilterBank {};

// The previous bank differs from the new one in every field.
const SetUpArgs kPrevious{35, 0.7, 250, 0.3, 5, 1, {1, 2, 3, 4, 5}};

TEST_F(AllocSetUpFilters, EveryFailureLeavesAPartialBankThatSetDataReleaseAndSetUpHandle) {
    const SetUpArgs cases[] = {
        {40, 0.5, 500, 0.2, 8, 0, {0, -0.0, 3.5, -12, 100, 0, 7, -1}},
        {40, 0.5, 500, 0.3, 3, 7, {10, 20, 30}},
        {0, 0.5, 250, 0.2, 2, 0, {0, 0}},     // a design the FIR rejects
        {40, 0.5, 500, 0.001, 1, 1, {5}},     // one tap, nothing to prime
        {40, 0.5, 500, 0.2, 0, 0, {}},        // no channels
    };
    const std::vector<short> block = noise(2400, 3);
    for (const SetUpArgs& a : cases) {
        SCOPED_TRACE(::testing::Message() << "Ch " << a.ch << " FiltL " << a.filtl << " LP " << a.lp);
        // Reference: the same set-up completed, then one block.
        release_filter_bank(process_bank);
        a.call();
        const double ref_divisor = process_bank.hp_divisor;
        const int ref_prime = process_bank.prime_count;
        const int ref_taps = a.ch > 0 ? process_bank.fir_states[0].tap_count() : 0;
        const Fed ref = feed(block, 1, 1);
        const std::vector<double> ref_base(process_bank.baseline.get(),
                                           process_bank.baseline.get() + a.ch);

        release_filter_bank(process_bank);
        kPrevious.call();
        const double prev_divisor = process_bank.hp_divisor;
        const int prev_prime = process_bank.prime_count;  // its priming still pending
        const long points = seam::drive_failures([&] { a.call(); }, [&](long) {
            const FilterBankState& fb = process_bank;
            EXPECT_EQ(fb.channel_count, a.ch);
            EXPECT_EQ(fb.mode, a.mode);
            // The arrays come in the order fir_states, zero_levels, Baseline, Delta.
            const bool arrays[] = {!!fb.fir_states, !!fb.zero_levels, !!fb.baseline, !!fb.delta};
            for (int i = 1; i < 4; ++i) EXPECT_TRUE(arrays[i - 1] || !arrays[i]) << i;
            const bool all_arrays = arrays[3];
            if (!all_arrays) {
                // Failed while allocating: divisor and request are the old ones.
                EXPECT_EQ(fb.hp_divisor, prev_divisor);
                EXPECT_EQ(fb.prime_count, prev_prime);
            } else {
                // Failed in the design or the per-channel set-up.
                EXPECT_EQ(fb.hp_divisor, ref_divisor);
                EXPECT_EQ(fb.prime_count, ref_prime);
                for (int c = 0; c < a.ch; ++c) {
                    EXPECT_EQ(bits(fb.zero_levels[c]), bits(a.zero[c]));
                    EXPECT_EQ(bits(fb.delta[c]), bits(0.0));
                    EXPECT_EQ(bits(fb.baseline[c]), bits(0.0));
                }
            }
            const int done = fb.fir_states ? set_up_prefix(fb) : 0;
            if (!all_arrays) {
                EXPECT_EQ(done, 0);
            }
            for (int c = 0; c < done; ++c) EXPECT_EQ(fb.fir_states[c].tap_count(), ref_taps);

            // A SetData on the partial bank returns 0 and never reads a
            // missing array; without all arrays it writes nothing.
            StreamHost host(500);
            EXPECT_EQ(host.feed(block, 1, 1), 0);
            if (!all_arrays) {
                EXPECT_EQ(host.total, 0);
                EXPECT_EQ(host.raw, std::vector<short>(500, -1));
            }
            // The next set-up rebuilds the bank as if nothing had failed.
            a.call();
            EXPECT_EQ(process_bank.hp_divisor, ref_divisor);
            EXPECT_EQ(process_bank.prime_count, ref_prime);
            EXPECT_TRUE(feed(block, 1, 1) == ref);
            for (int c = 0; c < a.ch; ++c) EXPECT_EQ(process_bank.baseline[c], ref_base[c]);
            kPrevious.call();
        });
        // The release after a failed set-up frees what it left, for every
        // failure point (LeakSanitizer checks that nothing stays behind).
        for (long n = 1; n <= points; ++n) {
            kPrevious.call();
            seam::arm(n);
            EXPECT_THROW(a.call(), std::bad_alloc);
            seam::disarm();
            release_filter_bank(process_bank);
            EXPECT_EQ(process_bank.fir_states, nullptr);
            EXPECT_EQ(process_bank.zero_levels, nullptr);
            EXPECT_EQ(process_bank.delta, nullptr);
            EXPECT_EQ(process_bank.baseline, nullptr);
        }
        EXPECT_GE(points, 4);  // at least the four arrays of the bank
        seam::figure(("SetUpFilters allocation points, Ch " + std::to_string(a.ch) + " FiltL " +
                      std::to_string(a.filtl) + " LP " + std::to_string(a.lp))
                         .c_str(),
                     points);
    }
}

class AllocSetData : public ecgdsp::testing::FreshFilterBank {};

// SetData works in the host's buffers only: no call of it allocates, so no
// allocation failure can reach it, and it returns 0 in every path.
TEST_F(AllocSetData, NoPathAllocates) {
    const std::vector<short> block = noise(2000, 4);
    std::vector<double> zero(8, 0.0);
    const struct {
        int mode, doLP, doHP;
        bool null_buffer;
    } cases[] = {{0, 0, 0, false}, {0, 1, 0, false}, {0, 0, 1, false},
                 {0, 1, 1, false}, {1, 0, 0, false}, {1, 1, 1, true}};
    for (const auto& c : cases) {
        SetUpFilters(40, 0.5, 500, 0.2, 8, zero.data(), c.mode);  // priming pending
        StreamHost host(1500);
        for (int call = 0; call < 2; ++call) {
            short* raw = c.null_buffer ? nullptr : host.raw.data();
            short* filt = host.filt.data();
            int rc = -1;
            const long points = seam::drive_failures(
                [&] {
                    rc = SetData(2000, c.doLP, c.doHP, const_cast<short*>(block.data()), &raw,
                                 &filt, &host.filled, &host.pos, &host.total, host.len);
                },
                [](long) {});
            EXPECT_EQ(points, 0) << "mode " << c.mode << " call " << call;
            EXPECT_EQ(rc, 0);
        }
        EXPECT_EQ(host.total, c.null_buffer ? 0 : 1200 + 2000);
    }
    // Before any set-up, and on the bank a set-up left when its second
    // allocation failed (fir_states without the other arrays).
    for (bool failed_set_up : {false, true}) {
        ecgdsp::testing::reset_filter_bank();
        if (failed_set_up) {
            seam::arm(2);
            EXPECT_THROW(SetUpFilters(40, 0.5, 500, 0.2, 8, zero.data(), 0), std::bad_alloc);
            seam::disarm();
        }
        StreamHost host(100);
        short* raw = host.raw.data();
        short* filt = host.filt.data();
        int rc = -1;
        EXPECT_EQ(seam::drive_failures(
                      [&] {
                          rc = SetData(100, 1, 1, const_cast<short*>(block.data()), &raw, &filt,
                                       &host.filled, &host.pos, &host.total, host.len);
                      },
                      [](long) {}),
                  0);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(host.total, 0);
    }
}

struct FIdAllArgs {
    int len, ch, pps;
    double lp, hp, filtl;
    bool zero;
};

TEST(AllocFIdAll, EveryFailureLeavesTheBlockUnchangedAndSendsNoText) {
    const FIdAllArgs cases[] = {
        {8000, 8, 500, 40, 0.5, 0.2, true},   // the compressor's call
        {8000, 8, 500, 40, 0.5, 0.2, false},  // low-pass alone
        {900, 3, 250, 30, 0.5, 0.3, true},
        {8000, 8, 500, 0, 0.5, 0.2, true},    // baseline alone: no FIR states
        {17, 8, 500, 40, 0.5, 0.2, true},     // shorter than half the filter
        {100, 2, 500, 40, 0.5, 0.001, true},  // one tap
    };
    for (const FIdAllArgs& a : cases) {
        SCOPED_TRACE(::testing::Message() << "Len " << a.len << " Ch " << a.ch << " LP " << a.lp
                                          << " Zero " << a.zero);
        const std::vector<short> orig = noise(static_cast<std::size_t>(a.len), 5);
        std::vector<double> zero(static_cast<std::size_t>(a.ch), 0.0);
        for (int c = 0; c < a.ch; ++c) zero[static_cast<std::size_t>(c)] = 10.0 * c - 20;
        double* z = a.zero ? zero.data() : nullptr;

        std::vector<short> ref = orig;
        Texts ref_texts;
        FIdAll(ref.data(), a.len, a.ch, a.pps, a.lp, a.hp, a.filtl, z, &ref_texts,
               ecgdsp::reliability::kRecordTexts);

        std::vector<short> x = orig;
        Texts texts;
        const long points = seam::drive_failures(
            [&] {
                EXPECT_EQ(FIdAll(x.data(), a.len, a.ch, a.pps, a.lp, a.hp, a.filtl, z, &texts,
                                 ecgdsp::reliability::kRecordTexts),
                          1);
            },
            [&](long n) {
                EXPECT_EQ(x, orig) << "failure at allocation " << n;
                EXPECT_TRUE(texts.got.empty()) << "failure at allocation " << n;
            });
        EXPECT_EQ(x, ref);
        EXPECT_EQ(texts.got, ref_texts.got);
        // At least the two per-channel arrays, and the FIR states with a low-pass.
        EXPECT_GE(points, a.lp != 0 ? 3 : 2);
        seam::figure(("FIdAll allocation points, Len " + std::to_string(a.len) + " Ch " +
                      std::to_string(a.ch) + " FiltL " + std::to_string(a.filtl) + " LP " +
                      std::to_string(a.lp) + (a.zero ? " with Zero" : " Zero null"))
                         .c_str(),
                     points);
    }
}

// Len = 0 returns at once: nothing is allocated.
TEST(AllocFIdAll, EmptyBlockAllocatesNothing) {
    EXPECT_EQ(seam::drive_failures(
                  [] { FIdAll(nullptr, 0, 8, 500, 40, 0.5, 0.2, nullptr, nullptr, nullptr); },
                  [](long) {}),
              0);
}

} // namespace
