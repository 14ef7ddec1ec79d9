/*
 * Checks a wavelet transform against hand-worked values, against its own inverse and against the
 * layout of its bands. Every test first sets up a WtState for one length and level count, because
 * the transform calls take no length and rely on the state for it. The double-valued functions
 * serve as the reference: the 16-bit forms must equal their results rounded once at the end, and
 * the rounding and saturation tests build on that. Output buffers are often filled with a marker
 * value beforehand, so that a value left unwritten or written too far shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "dsp/wavelet.hpp"
#include "support/spl_interface.hpp" // in the tests of what the interface's callers rely on

using namespace ecgdsp;

namespace {

constexpr int kLevels = 4;

// The state fits signals of exactly this length, so a test that walks over lengths builds a new
// one for each.
WtState state_for(int len, int level = kLevels) {
    WtState s;
    s.set_up(len, level);
    return s;
}

std::vector<double> noise(int n, unsigned seed, double amp) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-amp, amp);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = d(rng);
    return v;
}

// The amplitude must not exceed 32767, or the cast to short would change the drawn value.
std::vector<short> noise16(int n, unsigned seed, int amp) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amp, amp);
    std::vector<short> v(static_cast<std::size_t>(n));
    for (short& x : v) x = static_cast<short>(d(rng));
    return v;
}

// Lengths of the bands [A4 | D4 | D3 | D2 | D1]: ceil(n/2) low and floor(n/2)
// high values per level.
std::vector<int> band_starts(int len) {
    // Each entry is both where a detail band starts and how many low values the next level splits.
    // For 17 samples the low part shrinks 17, 9, 5, 3, 2, which gives {9, 5, 3, 2}. For 3 samples
    // it stops early with {2, 1}, and for 0 or 1 sample the list is empty.
    std::vector<int> starts;  // start of D1, D2, D3, D4 in the layout
    int n = len;
    for (int l = 0; l < kLevels && n >= 2; ++l) {
        starts.push_back((n + 1) / 2);
        n = (n + 1) / 2;
    }
    return starts;
}

// Covers the empty signal, lengths too short for all four levels, powers of two with neighbours on
// either side, and longer odd and even lengths.
const int kLengths[] = {0, 1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 33, 64, 100, 1001, 4099, 5000};

} // namespace

TEST(Wavelet, HandComputedTransformsOfTwoAndThreeSamples) {
    // Two samples: one level, a = (x0 + x1) / 2, d = x1 - x0 (the symmetric
    // extension makes every neighbour of x1 equal x0, every neighbour of d d).
    WtState s2 = state_for(2);
    const short x2[] = {10, 3};
    short y2[2];
    s2.decompose(x2, y2);
    EXPECT_EQ(y2[0], 7);  // 6.5 rounds away from zero
    EXPECT_EQ(y2[1], -7);

    // Three samples [a, b, c]: d = b - (a + c) / 2, low values a + d/2 and
    // c + d/2, then [(a + c + d) / 2, c - a, d] after the second level.
    WtState s3 = state_for(3);
    // Here d = 10 - (4 + 8) / 2 = 4, so the low values are 6 and 10. The second level turns them
    // into (6 + 10) / 2 = 8 and 10 - 6 = 4, giving [8, 4, 4].
    const short x3[] = {4, 10, 8};
    short y3[3];
    s3.decompose(x3, y3);
    EXPECT_EQ(y3[0], 8);
    EXPECT_EQ(y3[1], 4);
    EXPECT_EQ(y3[2], 4);
}

TEST(Wavelet, PerfectReconstructionWithoutRounding) {
    for (int len : kLengths) {
        SCOPED_TRACE(len);
        WtState s = state_for(len);
        const std::vector<double> x = noise(len, static_cast<unsigned>(len) + 1, 20000.0);
        std::vector<double> c(x.size()), y(x.size());
        wt_decompose_values(&s, x.data(), c.data());
        wt_reconstruct_values(&s, c.data(), y.data());
        for (std::size_t k = 0; k < x.size(); ++k) ASSERT_NEAR(y[k], x[k], 1e-9) << k;
    }
}

TEST(Wavelet, SixteenBitFormsAreTheRoundedTransforms) {
    for (int len : kLengths) {
        SCOPED_TRACE(len);
        WtState s = state_for(len);
        const std::vector<short> x = noise16(len, static_cast<unsigned>(len) + 7, 30000);
        std::vector<double> xd(x.begin(), x.end()), cd(x.size()), yd(x.size());
        std::vector<short> c(x.size()), y(x.size());
        s.decompose(x.data(), c.data());
        wt_decompose_values(&s, xd.data(), cd.data());
        // Exact equality holds only if the 16-bit form carries full precision through all levels
        // and rounds at the end; rounding between levels would let errors build up.
        for (std::size_t k = 0; k < x.size(); ++k) ASSERT_EQ(c[k], round_to_short(cd[k])) << k;

        // Reconstruction of the 16-bit coefficients, as stored.
        std::vector<double> c16(c.begin(), c.end());
        s.reconstruct(c.data(), y.data());
        // The input is the widened 16-bit coefficients, not cd: starting from the unrounded ones
        // would mix the loss from storing them into the comparison.
        wt_reconstruct_values(&s, c16.data(), yd.data());
        for (std::size_t k = 0; k < x.size(); ++k) ASSERT_EQ(y[k], round_to_short(yd[k])) << k;
    }
}

TEST(Wavelet, RoundTripOfSamplesStaysWithinTheCoefficientRounding) {
    // Each coefficient is off by at most 1/2 after rounding, so sample k is off
    // by at most 1/2 of the k-th row sum of |synthesis| plus its own rounding.
    for (int len : {1, 2, 3, 5, 16, 17, 64, 100, 1001}) {
        SCOPED_TRACE(len);
        WtState s = state_for(len);
        const auto n = static_cast<std::size_t>(len);
        std::vector<double> rows(n, 0.0), unit(n), basis(n);
        // The synthesis is linear, so a single coefficient of 1 yields one column of its matrix.
        // Adding the absolute columns up leaves in rows[k] the most that sample k can move when
        // every coefficient is off by 1.
        for (std::size_t j = 0; j < n; ++j) {
            std::fill(unit.begin(), unit.end(), 0.0);
            unit[j] = 1.0;
            wt_reconstruct_values(&s, unit.data(), basis.data());
            for (std::size_t k = 0; k < n; ++k) rows[k] += std::fabs(basis[k]);
        }
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const std::vector<short> x = noise16(len, seed, 8000);
            std::vector<short> c(n), y(n);
            s.decompose(x.data(), c.data());
            s.reconstruct(c.data(), y.data());
            // With two samples each row sum is 1.5 and the bound 1.25. The samples 10, 3 are
            // stored as 7, -7 and come back as 10.5 and 3.5, rounded to 11 and 4, each off by 1.
            // The bound covers rounding only, so it needs coefficients that were not clamped.
            for (std::size_t k = 0; k < n; ++k)
                ASSERT_LE(std::abs(y[k] - x[k]), 0.5 * rows[k] + 0.5) << seed << " " << k;
        }
    }
}

TEST(Wavelet, ConstantSignalKeepsItsLevelInTheCoarsestBandOnly) {
    for (int len : kLengths) {
        SCOPED_TRACE(len);
        WtState s = state_for(len);
        const std::vector<short> x(static_cast<std::size_t>(len), -1234);
        std::vector<short> c(x.size(), 99);
        s.decompose(x.data(), c.data());
        const std::vector<int> starts = band_starts(len);
        // The last start is also the length of the coarsest low band: for 17 samples the first 2
        // values hold the level and the other 15 are zero. Without any split the whole signal is
        // that band.
        const int coarse = starts.empty() ? len : starts.back();
        for (int k = 0; k < len; ++k) ASSERT_EQ(c[static_cast<std::size_t>(k)], k < coarse ? -1234 : 0) << k;
    }
}

TEST(Wavelet, AlternatingSignalGoesToTheFinestBandWithGainTwo) {
    for (int len : {2, 4, 16, 64, 1000}) {
        SCOPED_TRACE(len);
        WtState s = state_for(len);
        std::vector<short> x(static_cast<std::size_t>(len));
        for (int k = 0; k < len; ++k) x[static_cast<std::size_t>(k)] = (k % 2 == 0) ? 300 : -300;
        std::vector<short> c(x.size(), 99);
        s.decompose(x.data(), c.data());
        const int d1 = band_starts(len).front();
        // Each odd sample differs from its neighbours' mean by -300 - 300 = -600, and the low
        // value becomes 300 + (-600) / 2 = 0, so nothing is left for the coarser levels.
        for (int k = 0; k < len; ++k) ASSERT_EQ(c[static_cast<std::size_t>(k)], k < d1 ? 0 : -600) << k;
    }
}

TEST(Wavelet, ReadsAndWritesExactlyLenValues) {
    for (int len : kLengths) {
        SCOPED_TRACE(len);
        WtState s = state_for(len);
        // Eight spare values follow the signal: in the inputs they differ between the two runs, in
        // the outputs they must keep their -7.
        const std::size_t w = static_cast<std::size_t>(len) + 8;
        std::vector<short> clean = noise16(len, 11, 5000), dirty = clean;
        clean.resize(w, 0);
        dirty.resize(w, 32767);  // values after len must not matter
        std::vector<short> a(w, -7), b(w, -7);
        nspwWtDecompose(&s, clean.data(), a.data());
        nspwWtDecompose(&s, dirty.data(), b.data());
        EXPECT_EQ(a, b);
        for (std::size_t k = static_cast<std::size_t>(len); k < w; ++k) ASSERT_EQ(a[k], -7);

        std::vector<short> r1(w, -7), r2(w, -7);
        nspwWtReconstruct(&s, clean.data(), r1.data());
        nspwWtReconstruct(&s, dirty.data(), r2.data());
        EXPECT_EQ(r1, r2);
        for (std::size_t k = static_cast<std::size_t>(len); k < w; ++k) ASSERT_EQ(r1[k], -7);
    }
}

TEST(Wavelet, OneStateServesManySignals) {
    const int len = 777;
    WtState shared = state_for(len);
    // The shared state has already run both transforms on earlier seeds, so anything they left
    // behind in it that affected a result would make it differ from the fresh state.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::vector<short> x = noise16(len, seed, 20000);
        WtState fresh = state_for(len);
        std::vector<short> a(x.size()), b(x.size()), ra(x.size()), rb(x.size());
        nspwWtDecompose(&shared, x.data(), a.data());
        nspwWtDecompose(&fresh, x.data(), b.data());
        EXPECT_EQ(a, b);
        nspwWtReconstruct(&shared, a.data(), ra.data());
        nspwWtReconstruct(&fresh, b.data(), rb.data());
        EXPECT_EQ(ra, rb);
    }
}

TEST(Wavelet, SaturatesCoefficientsAndSamples) {
    // Full-scale alternation: the finest band would reach -65535 and 65535.
    const int len = 32;
    WtState s = state_for(len);
    std::vector<short> x(len), c(len), y(len);
    for (int k = 0; k < len; ++k) x[static_cast<std::size_t>(k)] = (k % 2 == 0) ? 32767 : -32768;
    s.decompose(x.data(), c.data());
    for (int k = band_starts(len).front(); k < len; ++k) EXPECT_EQ(c[static_cast<std::size_t>(k)], -32768);

    // Coarsest band and its detail at full scale add up beyond 16 bits.
    std::vector<short> big(len, 0);
    // For 32 samples the coarsest low band is values 0 and 1, and its detail band starts at 2.
    big[0] = big[1] = big[2] = 32767;
    s.reconstruct(big.data(), y.data());
    std::vector<double> bd(big.begin(), big.end()), yd(len);
    wt_reconstruct_values(&s, bd.data(), yd.data());
    // Guards the test itself: without a sample above 32767 the comparison would pass without ever
    // reaching the clamp.
    bool beyond = false;
    for (int k = 0; k < len; ++k) {
        beyond = beyond || yd[static_cast<std::size_t>(k)] > 32767.0;
        EXPECT_EQ(y[static_cast<std::size_t>(k)], round_to_short(yd[static_cast<std::size_t>(k)]));
    }
    EXPECT_TRUE(beyond);
}

// Halves round away from zero and values outside the range stop at its ends. The 1e300 cases need
// the limit applied while the value is still a double, as converting it to an integer first is
// undefined.
TEST(Wavelet, RoundingToShort) {
    const struct {
        double v;
        short want;
    } cases[] = {{0.0, 0},           {0.49, 0},          {0.5, 1},          {-0.5, -1},
                 {1.4999999, 1},     {2.5, 3},           {-2.5, -3},        {-2.4, -2},
                 {32766.49, 32766},  {32766.5, 32767},   {40000.0, 32767},  {-32767.5, -32768},
                 {-32768.4, -32768}, {-40000.0, -32768}, {1e300, 32767},    {-1e300, -32768}};
    for (const auto& c : cases) EXPECT_EQ(round_to_short(c.v), c.want) << c.v;
}

TEST(Wavelet, LevelZeroAndShortSignalsAreTheIdentity) {
    const struct {
        int len, level;
    } cases[] = {{1, 4}, {1, 0}, {5, 0}, {100, 0}};
    for (const auto& t : cases) {
        WtState s = state_for(t.len, t.level);
        const std::vector<short> x = noise16(t.len, 5, 30000);
        std::vector<short> c(x.size()), y(x.size());
        s.decompose(x.data(), c.data());
        s.reconstruct(c.data(), y.data());
        EXPECT_EQ(c, x) << t.len << " " << t.level;
        EXPECT_EQ(y, x) << t.len << " " << t.level;
    }
}

TEST(Wavelet, SetUpRejectsOtherWaveletsAndNegativeSizes) {
    const struct {
        int par1, par2, len, level, type;
    } bad[] = {{6, 1, 8, 4, 3}, {7, 0, 8, 4, 3}, {7, 1, 8, 4, 2}, {7, 1, -1, 4, 3}, {7, 1, 8, -1, 3}};
    // Each row departs from 7, 1, 8, 4, 3 in one argument, so each throw is owed to that argument
    // alone.
    for (const auto& b : bad) {
        WtState s;
        EXPECT_THROW(nspwWtInitLen(b.par1, b.par2, b.len, b.level, &s, b.type, nullptr),
                     std::invalid_argument);
    }
    // The wavelet it takes: set up for the length, which it reports.
    for (int len : {0, 1, 17, 300}) {
        WtState s;
        // No valid length is -1, so even for length 0 the check proves that the value was written.
        int reported = -1;
        nspwWtInitLen(kWtPar1, kWtPar2, len, kLevels, &s, kWtLifting84, &reported);
        EXPECT_EQ(reported, len);
        EXPECT_EQ(s.len, len);
        // The level is kept as asked for, even where a length of 0 or 1 allows no split.
        EXPECT_EQ(s.level, kLevels);
    }
}

TEST(Wavelet, FreedStateTransformsNothing) {
    WtState s = state_for(16);
    nspWtFree(&s);
    // Set up for no signal: neither transform writes a value.
    const std::vector<short> x = noise16(16, 9, 1000);
    // If the state still held its old length of 16, the transforms would overwrite these markers.
    std::vector<short> dec(16, -5), rec(16, -5);
    nspwWtDecompose(&s, x.data(), dec.data());
    nspwWtReconstruct(&s, x.data(), rec.data());
    EXPECT_EQ(dec, std::vector<short>(16, -5));
    EXPECT_EQ(rec, std::vector<short>(16, -5));
}
