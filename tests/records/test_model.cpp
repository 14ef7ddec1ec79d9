// The recording model: lead selection and record layout, statistics, the
// synthetic ECG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/model/leads.hpp"
#include "records/model/stats.hpp"
#include "records/model/synth.hpp"

namespace ecgtool {
namespace {

// Builds the small input the lead tests share. The sample of channel c at frame k is 100 * c + k,
// so frame 2 of V1 holds 202. With fewer than 100 frames no two samples are equal, and a swapped
// lead or a shifted frame shows up as a wrong value.
Recording three_leads(std::size_t frames) {
    Recording rec;
    rec.name = "r";
    rec.rate = 100;
    for (const char* n : {"I", "II", "V1"}) {
        ChannelInfo ch;
        ch.name = n;
        rec.channels.push_back(ch);
    }
    // Frames run in the outer loop and channels in the inner one because samples are stored
    // interleaved, frame after frame.
    for (std::size_t k = 0; k < frames; ++k) {
        for (int c = 0; c < 3; ++c) rec.samples.push_back(static_cast<std::int16_t>(100 * c + static_cast<int>(k)));
    }
    return rec;
}

// The table gives the wanted text and the source channels it should pick, in order. An empty text
// keeps the three leads, digits count from zero ("1" is II), and names and indices may be mixed,
// as in "2,II".
TEST(Leads, SelectionByNameOrIndexInTheGivenOrder) {
    const Recording rec = three_leads(4);
    const struct {
        const char* wanted;
        std::vector<int> picked;
    } cases[] = {
        {"", {0, 1, 2}}, {"V1", {2}}, {"V1,I", {2, 0}}, {"1", {1}}, {"2,II", {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const Recording out = select_leads(rec, c.wanted);
        // A wrong count ends the test here, since the loop below would index channels that are not
        // there.
        ASSERT_EQ(out.channel_count(), static_cast<int>(c.picked.size()));
        for (std::size_t j = 0; j < c.picked.size(); ++j) {
            EXPECT_EQ(out.channels[j].name, rec.channels[static_cast<std::size_t>(c.picked[j])].name);
            for (std::size_t k = 0; k < rec.frames(); ++k)
                EXPECT_EQ(out.at(k, static_cast<int>(j)), rec.at(k, c.picked[j]));
        }
    }
    // Neither a name that is not in the recording nor an index one past the last (2) finds a lead.
    EXPECT_THROW(select_leads(rec, "V6"), Error);
    EXPECT_THROW(select_leads(rec, "3"), Error);
    // "I,0" picks channel 0 twice, once by name and once by index, and "I," ends in an empty
    // entry. Both are faults in how the list is written, so they raise UsageError.
    EXPECT_THROW(select_leads(rec, "I,0"), UsageError);
    EXPECT_THROW(select_leads(rec, "I,"), UsageError);
}

// The eight-channel form keeps the real channels first and fills the others with zeros: with three
// leads, slots 3 to 7 of a frame are 0. take_real needs the real count from its caller, because a
// filled slot looks like a flat lead.
TEST(Leads, PaddingToEightChannelsAndBack) {
    const Recording rec = three_leads(5);
    const std::vector<std::int16_t> eight = pad_to_eight(rec);
    ASSERT_EQ(eight.size(), 5u * 8);
    for (std::size_t k = 0; k < 5; ++k) {
        for (int c = 0; c < 8; ++c) EXPECT_EQ(eight[k * 8 + static_cast<std::size_t>(c)], c < 3 ? rec.at(k, c) : 0);
    }
    EXPECT_EQ(take_real(eight, 3), rec.samples);
    // The nine-channel recording holds two whole frames, so the number of channels is the only
    // thing to refuse.
    Recording nine = rec;
    nine.channels.resize(9);
    nine.samples.assign(9 * 2, 1);
    EXPECT_THROW(pad_to_eight(nine), Error);
}

// A record holds seconds * rate frames and the last one takes what is left: 5001 frames at 500 Hz
// in 5 s records give 2500, 2500 and 1. An empty want list means that only the general rules are
// checked, as for 650000 frames at 360 Hz, where 180 records of 3600 leave a last one of 2000.
TEST(Leads, RecordLengthsCoverEveryFrame) {
    const struct {
        std::size_t frames;
        int rate;
        double seconds;
        std::vector<std::uint32_t> want;
    } cases[] = {
        {650000, 360, 10, {}},
        {5000, 500, 10, {5000}},
        {5001, 500, 5, {2500, 2500, 1}},
        {7, 2, 2, {4, 3}},
    };
    for (const auto& c : cases) {
        const auto got = record_lengths(c.frames, c.rate, c.seconds);
        std::size_t sum = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            sum += got[i];
            // The last record may be shorter, so it is held only to the upper limit after the
            // loop.
            if (i + 1 < got.size()) {
                EXPECT_EQ(got[i], static_cast<std::uint32_t>(c.seconds * c.rate));
            }
        }
        EXPECT_EQ(sum, c.frames);
        EXPECT_LE(got.back(), static_cast<std::uint32_t>(c.seconds * c.rate));
        if (!c.want.empty()) {
            EXPECT_EQ(got, c.want);
        }
    }
    // 0.001 s at 100 Hz is a tenth of a frame, and a record cannot hold less than one.
    EXPECT_THROW(record_lengths(10, 100, 0.001), UsageError);
}

// PRD and PRDN by the formulas, computed plainly here.
TEST(Stats, PrdAndPrdnFollowTheirFormulas) {
    const std::vector<std::int16_t> x = {100, 120, 90, 300, -50, 80, 100, 110};
    const struct {
        const char* what;
        std::vector<std::int16_t> r;
    } cases[] = {
        {"exact", x},
        {"zero", std::vector<std::int16_t>(x.size(), 0)},
        {"offset", {}},
        {"noisy", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> r = c.r;
        // Only the cases with an empty list are filled here; "exact" and "zero" already have their
        // eight values. "offset" adds 7 to each sample, "noisy" adds -1, 0, 1 in turn. For
        // "offset" the squared errors sum to 8 * 49 = 392 against 153500 of signal, a PRD of about
        // 5.05.
        for (std::size_t i = 0; r.size() < x.size(); ++i) {
            const int shift = std::string(c.what) == "offset" ? 7 : static_cast<int>(i % 3) - 1;
            r.push_back(static_cast<std::int16_t>(x[i] + shift));
        }
        double mean = 0, e2 = 0, x2 = 0, d2 = 0;
        int maxe = 0;
        for (auto v : x) mean += v;
        mean /= static_cast<double>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            e2 += (x[i] - r[i]) * (x[i] - r[i]);
            x2 += x[i] * x[i];
            d2 += (x[i] - mean) * (x[i] - mean);
            maxe = std::max(maxe, std::abs(x[i] - r[i]));
        }
        const ErrorSums s = compare_channel(x, r, 1, 0);
        // PRD divides by the signal's energy about zero, PRDN by its energy about the mean. A
        // constant offset in the signal therefore lowers PRD but leaves PRDN alone.
        EXPECT_NEAR(s.prd(), 100 * std::sqrt(e2 / x2), 1e-9);
        EXPECT_NEAR(s.prdn(), 100 * std::sqrt(e2 / d2), 1e-9);
        EXPECT_EQ(s.max_err, maxe);
    }
    // Channel 1 of two interleaved, flat: PRDN undefined, left out.
    const std::vector<std::int16_t> two = {1, 5, 2, 5, 3, 5};
    EXPECT_TRUE(std::isnan(compare_channel(two, two, 2, 1).prdn()));
    ErrorSums all = compare_channel(two, two, 2, 0);
    // add pools the sums and not the percentages: the first comparison brings no error, but its
    // deviations still count in the divisor.
    all.add(compare_channel(two, {2, 5, 2, 5, 2, 5}, 2, 0));
    EXPECT_EQ(all.n, 6);
    EXPECT_NEAR(all.prdn(), 100 * std::sqrt(2.0 / 4.0), 1e-12); // errors 1+0+1 over deviations 2+2
}

TEST(Synth, EightPlausibleLeadsTheSameOnEveryRun) {
    SynthOptions o;
    o.seconds = 12;
    const Recording a = synth_ecg(o), b = synth_ecg(o);
    EXPECT_EQ(a.samples, b.samples);
    ASSERT_EQ(a.channel_count(), 8);
    EXPECT_EQ(a.rate, 500);
    EXPECT_EQ(a.frames(), 6000u);
    const char* names[] = {"I", "II", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(a.channels[static_cast<std::size_t>(c)].name, names[c]);
        EXPECT_EQ(a.channels[static_cast<std::size_t>(c)].gain, kSynthGain);
    }
    // A change of seed alone must change the samples, or the equality above would say nothing
    // about the seed.
    o.seed = 2;
    EXPECT_NE(synth_ecg(o).samples, a.samples);

    // Clean lead II: R peaks of about 1 mV at the heart rate.
    o.seed = 1;
    // Over 12 s the three rates give 12, 14 and 24 beats. The tolerance of 1.5 leaves room for a
    // beat cut off at either end.
    for (double bpm : {60.0, 70.0, 120.0}) {
        SCOPED_TRACE(bpm);
        o.heart_rate = bpm;
        const Recording clean = synth_ecg_clean(o);
        int beats = 0;
        double top = 0;
        bool above = false;
        for (std::size_t k = 0; k < clean.frames(); ++k) {
            const double mv = clean.at(k, 1) / kSynthGain;
            if (k >= 2 * static_cast<std::size_t>(clean.rate)) top = std::max(top, mv); // past the start
            // A beat counts when the signal rises past 0.5 mV, and the next one can count only
            // after a fall below 0.2 mV. The gap between the two levels keeps a small ripple
            // around 0.5 from counting one R peak twice.
            if (!above && mv > 0.5) ++beats, above = true;
            if (mv < 0.2) above = false;
        }
        EXPECT_NEAR(top, 1.0, 0.05);
        EXPECT_NEAR(beats, bpm * o.seconds / 60.0, 1.5);
        // V1 is rS: its deepest point lies further below zero than its top above.
        double v1_min = 0, v1_max = 0;
        for (std::size_t k = 0; k < clean.frames(); ++k) {
            v1_min = std::min(v1_min, clean.at(k, 2) / kSynthGain),
            v1_max = std::max(v1_max, clean.at(k, 2) / kSynthGain);
        }
        EXPECT_GT(-v1_min, v1_max);
    }
    // Wander, mains and noise stay within their amplitudes.
    o.heart_rate = 70;
    // Both signals come from the same options, so their difference is just the disturbance that
    // synth_ecg adds.
    const Recording clean = synth_ecg_clean(o), noisy = synth_ecg(o);
    for (std::size_t i = 0; i < clean.samples.size(); ++i) {
        const double d = (noisy.samples[i] - clean.samples[i]) / kSynthGain;
        ASSERT_LE(std::fabs(d), 1.4 * o.wander_mv * 1.5 + o.mains_mv + 6 * o.noise_mv + 0.01) << i;
    }
}

} // namespace
} // namespace ecgtool
