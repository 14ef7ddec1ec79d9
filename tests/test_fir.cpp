#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/code_path.hpp"
#include "dsp/dot.hpp"
#include "dsp/fir.hpp"
#include "dsp/fir_group.hpp"
#include "ecgdsp/ecgdsp.h"
#include "support/spl_interface.hpp" // in the tests of what the interface's callers rely on

using namespace ecgdsp;

namespace {

std::vector<double> read_taps(const std::string& name) {
    std::ifstream in(std::string(ECGDSP_TEST_DATA) + "/" + name);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

std::vector<double> design(int n, double fc) {
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    EXPECT_EQ(design_lowpass(fc, h.data(), n, kWindowHamming, 1), kStatusOk);
    return h;
}

} // namespace

// Reference vectors: scipy.signal.firwin(N, 2*fc, window='hamming').
TEST(FirDesign, MatchesTheHammingWindowedSincReference) {
    const struct {
        const char* file;
        int n;
        double fc;
    } refs[] = {{"firwin_101_0.08.txt", 101, 0.08}, {"firwin_100_0.08.txt", 100, 0.08},
                {"firwin_149_0.05.txt", 149, 0.05}, {"firwin_2_0.25.txt", 2, 0.25},
                {"firwin_7_0.3.txt", 7, 0.3},       {"firwin_64_0.45.txt", 64, 0.45}};
    for (const auto& r : refs) {
        const std::vector<double> want = read_taps(r.file);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(r.n)) << r.file;
        const std::vector<double> got = design(r.n, r.fc);
        for (int i = 0; i < r.n; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << r.file << " tap " << i;
    }
}

TEST(FirDesign, OneTapIsTheUnitTap) { EXPECT_EQ(design(1, 0.08)[0], 1.0); }

TEST(FirDesign, RejectedArgumentsLeaveTheTapsUntouched) {
    const struct {
        double fc;
        int n;
        int window;
    } bad[] = {{0.0, 101, 2}, {-0.1, 101, 2}, {0.51, 101, 2}, {0.08, 0, 2}, {0.08, -3, 2},
               {0.08, 101, 1}, {std::numeric_limits<double>::quiet_NaN(), 11, 2}};
    for (const auto& b : bad) {
        std::vector<double> taps(128, 7.0);
        EXPECT_NE(nspdFirLowpass(b.fc, taps.data(), b.n, b.window, 1), kStatusOk) << b.fc;
        for (double t : taps) ASSERT_EQ(t, 7.0);
    }
}

TEST(FirFilter, ImpulseAndStepResponsesFollowTheTaps) {
    for (int n : {1, 7, 100, 101}) {
        const std::vector<double> h = design(n, 0.08);
        FirState s;
        ASSERT_EQ(nspdFirInit(h.data(), n, nullptr, &s), kStatusOk);
        ASSERT_NE(s.is_set_up(), false);
        for (int k = 0; k < n + 5; ++k) {
            const double y = nspdFir(&s, k == 0 ? 1.0 : 0.0);
            EXPECT_DOUBLE_EQ(y, k < n ? h[k] : 0.0) << "taps " << n << " k " << k;
        }
        nspFirFree(&s);
        ASSERT_EQ(nspdFirInit(h.data(), n, nullptr, &s), kStatusOk);
        double partial = 0;
        for (int k = 0; k < n + 5; ++k) {
            if (k < n) partial += h[k];
            EXPECT_NEAR(nspdFir(&s, 1.0), partial, 1e-14);
        }
        EXPECT_NEAR(partial, 1.0, 1e-14);  // DC gain 1
        nspFirFree(&s);
        EXPECT_EQ(s.is_set_up(), false);
    }
}

TEST(FirFilter, HistoryStartsAtZeroAndCarriesOverAcrossTheBufferWrap) {
    const std::vector<double> h = design(100, 0.08);
    FirState a;
    nspdFirInit(h.data(), 100, nullptr, &a);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-3000, 3000);
    // Compare with a direct convolution over several buffer wraps.
    std::vector<double> x(5000);
    for (double& v : x) v = d(rng);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double ref = 0;
        for (int k = 0; k < 100 && k <= static_cast<int>(n); ++k) ref += h[k] * x[n - k];
        ASSERT_NEAR(nspdFir(&a, x[n]), ref, 1e-9) << n;
    }
}

TEST(FirFilter, BlockFormIsBitIdenticalToPerSampleCalls) {
    for (int n : {1, 3, 8, 100, 101, 149}) {
        const std::vector<double> h = design(n, 0.07);
        FirState one, blk;
        one.set_up(h.data(), n, nullptr);
        blk.set_up(h.data(), n, nullptr);
        std::mt19937 rng(n);
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<double> x(3001), y(x.size());
        for (double& v : x) v = d(rng);
        // Uneven pieces exercise every path of the block form.
        std::size_t at = 0;
        for (int piece : {1, 2, 5, 700, 3, 1290, 1000})
            if (at < x.size()) {
                const int m = static_cast<int>(std::min<std::size_t>(piece, x.size() - at));
                fir_block(&blk, x.data() + at, y.data() + at, m);
                at += m;
            }
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double want = one.step(x[i]);
            ASSERT_EQ(std::memcmp(&want, &y[i], sizeof want), 0) << "taps " << n << " i " << i;
        }
    }
}

// Per-sample and block calls on one state see one history: initial values,
// samples taken one at a time and a run through the checked path (a huge
// value) are all in the windows of the block calls that follow, across
// buffer wraps and at every start position.
TEST(FirFilter, PerSampleAndBlockCallsShareOneHistory) {
    for (int n : {8, 100, 101}) {
        const std::vector<double> h = design(n, 0.07);
        std::vector<double> history(static_cast<std::size_t>(n - 1));
        for (std::size_t i = 0; i < history.size(); ++i) history[i] = 1000.0 - 7.0 * i;
        FirState one, mixed;
        one.set_up(h.data(), n, history.data());
        mixed.set_up(h.data(), n, history.data());
        std::mt19937 rng(n + 1);
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<double> x(6000), y(x.size());
        for (double& v : x) v = d(rng);
        x[2500] = 1e300;
        std::size_t at = 0;
        for (int piece = 1; at < x.size(); piece = piece * 7 % 1031 + 1) {
            const auto m = std::min<std::size_t>(static_cast<std::size_t>(piece), x.size() - at);
            if (piece % 3 == 0)
                for (std::size_t i = at; i < at + m; ++i) y[i] = mixed.step(x[i]);
            else
                fir_block(&mixed, x.data() + at, y.data() + at, static_cast<int>(m));
            at += m;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double want = one.step(x[i]);
            ASSERT_EQ(std::memcmp(&want, &y[i], sizeof want), 0) << "taps " << n << " i " << i;
        }
    }
}

// Eight filters in a group give, bit for bit, what each filter stepped on
// its own gives, through takes of every block size, a run of steps of the
// filters themselves after a catch-up (which the group then rebuilds from),
// initial histories that differ and the move of the group's history to the
// front of its storage. A filter set up anew leaves the group.
TEST(FirFilter, GroupOfEightGivesWhatEachFilterGivesAlone) {
    for (int n : {1, 8, 101}) {
        const std::vector<double> h = design(n, 0.07);
        FirState firs[FirGroup::kFilters], alone[FirGroup::kFilters];
        for (int q = 0; q < FirGroup::kFilters; ++q) {
            std::vector<double> history(static_cast<std::size_t>(n - 1));
            for (std::size_t i = 0; i < history.size(); ++i) history[i] = 100.0 * q - 3.0 * i;
            firs[q].set_up(h.data(), n, history.data());
            alone[q].set_up(h.data(), n, history.data());
        }
        FirGroup group;
        ASSERT_TRUE(group.set_up(firs));
        std::mt19937 rng(n);
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<double> x(8 * 1024), y(x.size());
        int piece = 0;
        for (int round = 0; round < 12; ++round) {
            const int m = round == 5 ? 1024 : 1 + (piece = piece * 5 % 97 + 3);
            for (double& v : x) v = d(rng);
            if (round == 7) {
                // The filters stepped by themselves, after the group's frames.
                group.catch_up(firs);
                for (int q = 0; q < FirGroup::kFilters; ++q)
                    for (int i = 0; i < m; ++i) ASSERT_EQ(firs[q].step(x[i]), alone[q].step(x[i]));
                continue;
            }
            ASSERT_TRUE(group.take(firs, m, [&](int i, double* v) { std::memcpy(v, &x[8 * i], 8 * sizeof(double)); },
                                   32768.0));
            auto sink = [&](int at, const kernel::v4d& v) { std::memcpy(&y[at], &v, sizeof v); };
            auto between = [] {};
            int i = 0;
            for (; i + 6 <= m; i += 6) group.block<6>(i, sink, between);
            for (; i < m; ++i) group.block<1>(i, sink, between);
            for (int f = 0; f < m; ++f)
                for (int q = 0; q < FirGroup::kFilters; ++q) {
                    const double want = alone[q].step(x[8 * f + q]);
                    ASSERT_EQ(std::memcmp(&want, &y[8 * f + q], sizeof want), 0)
                        << "taps " << n << " round " << round << " frame " << f << " filter " << q;
                }
        }
        group.catch_up(firs);
        for (int q = 0; q < FirGroup::kFilters; ++q) EXPECT_EQ(firs[q].samples_taken(), alone[q].samples_taken());
        firs[3].set_up(h.data(), n, nullptr);
        EXPECT_FALSE(group.take(firs, 1, [](int, double*) {}, 1.0));
    }
    // Filters of different taps make no group.
    FirState firs[FirGroup::kFilters];
    for (int q = 0; q < FirGroup::kFilters; ++q) firs[q].set_up(design(11, q == 6 ? 0.1 : 0.07).data(), 11, nullptr);
    FirGroup group;
    EXPECT_FALSE(group.set_up(firs));
    EXPECT_FALSE(group.take(firs, 1, [](int, double*) {}, 1.0));
}

TEST(FirFilter, NotSetUpPassesSamplesThroughAndReleasesNothing) {
    FirState s;
    EXPECT_EQ(nspdFir(&s, 5.0), 5.0);
    EXPECT_NE(nspdFirInit(nullptr, 0, nullptr, &s), kStatusOk);
    EXPECT_EQ(s.is_set_up(), false);
    nspFirFree(&s);
    EXPECT_EQ(s.is_set_up(), false);
}

TEST(FirFilter, OverflowingOrInvalidDotProductsRaise) {
    const double h[3] = {1.0, 1.0, 0.0};
    const double inf = std::numeric_limits<double>::infinity();
    FirState s;
    s.set_up(h, 3, nullptr);
    EXPECT_EQ(s.step(1e308), 1e308);
    EXPECT_THROW(s.step(1e308), OverflowError); // 1e308 + 1e308
    s.set_up(h, 3, nullptr);
    EXPECT_EQ(s.step(inf), inf);
    EXPECT_EQ(s.step(1.0), inf);
    EXPECT_THROW(s.step(1.0), InvalidOperationError); // the zero tap meets the infinity
    // A quiet NaN passes through quietly, as in hardware.
    s.set_up(h, 3, nullptr);
    EXPECT_TRUE(std::isnan(s.step(std::numeric_limits<double>::quiet_NaN())));
}

TEST(FirFilter, DotTreeIsTheDocumentedOne) {
    // Terms chosen so that another association changes the result.
    for (int n : {16, 19, 35, 8}) {
        std::vector<double> h(static_cast<std::size_t>(n), 1.0), x(static_cast<std::size_t>(n), 1.0);
        x[0] = 1e16;
        x[4] = -1e16;
        x[n - 1] = 3.0;
        double lane[8] = {0};
        const int n8 = n & ~7;
        for (int k = 0; k < n; ++k) lane[k < n8 ? k % 8 : k - n8] += h[k] * x[k];
        const double want = ((lane[0] + lane[4]) + (lane[2] + lane[6])) +
                            ((lane[1] + lane[5]) + (lane[3] + lane[7]));
        EXPECT_EQ(dot(h.data(), x.data(), n), want) << n;
        EXPECT_EQ(dot_checked(h.data(), x.data(), n), want) << n;
        double block[kDotBlock];
        std::vector<double> xs(x);
        xs.insert(xs.end(), kDotBlock - 1, 2.5);
        dot_block(h.data(), xs.data(), n, block);
        EXPECT_EQ(block[0], want) << n;
        for (int i = 1; i < kDotBlock; ++i) EXPECT_EQ(block[i], dot(h.data(), xs.data() + i, n)) << n << ' ' << i;
    }
}

namespace {

// Sets the variable (nullptr: removes it).
void set_code_path_variable(const char* value) {
#ifdef _WIN32
    _putenv_s("ECGDSP_CODE_PATH", value ? value : "");
#else
    if (value) setenv("ECGDSP_CODE_PATH", value, 1);
    else unsetenv("ECGDSP_CODE_PATH");
#endif
}

} // namespace

// ECGDSP_CODE_PATH=generic forces the generic kernels; otherwise AVX is
// taken where the processor has it. The path is chosen once per process, so
// each setting is tried in a process of its own: the death-test machinery
// starts the test program again, with the environment set here, and the
// exit status says whether the path there was the one expected.
TEST(CodePath, TheEnvironmentCanForceTheGenericPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__x86_64__) || defined(__i386__)
    const bool has_avx = __builtin_cpu_supports("avx");
#else
    const bool has_avx = false;
#endif
    const char* const before = std::getenv("ECGDSP_CODE_PATH");
    const std::string saved = before ? before : "";
    const struct {
        const char* value;  // nullptr: not set
        bool generic;
    } cases[] = {{nullptr, !has_avx}, {"generic", true}, {"avx", !has_avx}, {"", !has_avx}, {"Generic", !has_avx}};
    for (const auto& c : cases) {
        const CodePath want = c.generic ? CodePath::kGeneric : CodePath::kAvx;
        const char* const name = c.generic ? "generic" : "avx";
        set_code_path_variable(c.value);
        EXPECT_EXIT(std::exit(code_path() == want && std::string(code_path_name(code_path())) == name ? 0 : 1),
                    ::testing::ExitedWithCode(0), "")
            << "ECGDSP_CODE_PATH=" << (c.value ? c.value : "(not set)");
    }
    set_code_path_variable(before ? saved.c_str() : nullptr);
}
