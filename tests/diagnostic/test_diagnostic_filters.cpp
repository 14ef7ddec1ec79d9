// The diagnostic filters: zero phase, edges, the streaming delay, streaming
// against whole records, the notch on a real record, and pinned bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "dsp/biquad.hpp"
#include "dsp/det_math.hpp"
#include "dsp/moving_sum_notch.hpp"
#include "ecgdsp/diagnostic_filters.hpp"
#include "filter/diagnostic_plan.hpp"
#include "support/real_records.hpp"
#include "support/shared_data.hpp"

namespace ecgdsp {
namespace {

DiagnosticSetting setting(double hp, double lp, int notch, bool zero_phase) {
    DiagnosticSetting s;
    s.hp_hz = hp;
    s.lp_hz = lp;
    s.notch_hz = notch;
    s.zero_phase = zero_phase;
    return s;
}

std::vector<short> filtered(std::vector<short> x, int rate, const DiagnosticSetting& s, double zero = 0) {
    filter_record(x.data(), x.size(), 1, rate, s, &zero);
    return x;
}

double sine_amplitude(const std::vector<double>& x, double hz, int rate, std::size_t from, std::size_t to) {
    double s = 0, c = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double ph = 2.0 * hz * static_cast<double>(i) / rate;
        s += x[i] * sin_pi(ph);
        c += x[i] * cos_pi(ph);
    }
    const double n = static_cast<double>(to - from);
    return 2 * std::sqrt(s * s + c * c) / n;
}

// A spike through the zero-phase form: no delay, the response symmetric
// about it.
TEST(DiagnosticFilters, ZeroPhaseResponseIsSymmetricAndUndelayed) {
    struct Case {
        double hp, lp;
        int notch;
    };
    for (const Case c : {Case{0.05, 150, 0}, Case{0.67, 40, 50}, Case{0, 0, 60}, Case{0.5, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.hp << " " << c.lp << " " << c.notch);
        const int rate = 500, n = 40 * rate, at = n / 2;
        std::vector<short> x(static_cast<std::size_t>(n), 0);
        x[static_cast<std::size_t>(at)] = 30000;
        const std::vector<short> y = filtered(x, rate, setting(c.hp, c.lp, c.notch, true));
        int peak = 0;
        for (int i = 0; i < n; ++i)
            if (std::abs(y[static_cast<std::size_t>(i)]) > std::abs(y[static_cast<std::size_t>(peak)])) peak = i;
        EXPECT_EQ(peak, at);
        int worst = 0;
        for (int k = 1; k < at; ++k)
            worst =
                std::max(worst, std::abs(y[static_cast<std::size_t>(at + k)] - y[static_cast<std::size_t>(at - k)]));
        EXPECT_LE(worst, 1); // the truncation to samples alone
    }
}

// The zero-phase form against the sections run forward and backward by
// hand (from rest, over a record that is quiet at both ends, so that the
// extension at the ends does not matter).
TEST(DiagnosticFilters, ZeroPhaseIsForwardBackwardOfItsSections) {
    const int rate = 360;
    const DiagnosticSetting s = setting(0.5, 0, 50, true);
    const DiagnosticPlan plan = make_plan(s, rate);
    ASSERT_EQ(plan.zero_phase.size(), 3u); // one high-pass, two band-stop sections
    const int n = 60 * rate;
    std::vector<short> x(static_cast<std::size_t>(n), 0);
    std::vector<double> v(x.size(), 0.0);
    for (int i = 20 * rate; i < 40 * rate; ++i) {
        const double t = static_cast<double>(i) / rate;
        x[static_cast<std::size_t>(i)] =
            static_cast<short>(std::lround(800 * sin_pi(2 * 1.3 * t) + 300 * sin_pi(2 * 50 * t)));
        v[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const Biquad& b : plan.zero_phase) {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (int k = 0; k < n; ++k) {
                double& p = v[static_cast<std::size_t>(pass == 0 ? k : n - 1 - k)];
                const double y = b.b0 * p + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
                x2 = x1, x1 = p, y2 = y1, y1 = y;
                p = y;
            }
        }
    }
    const std::vector<short> y = filtered(x, rate, s);
    double worst = 0;
    for (int i = 15 * rate; i < 45 * rate; ++i)
        worst = std::max(worst, std::fabs(y[static_cast<std::size_t>(i)] - v[static_cast<std::size_t>(i)]));
    EXPECT_LE(worst, 1.0);
}

// Baseline drift up to the ends: no transient at either end, whether the
// high-pass is zero-phase or linear-phase.
TEST(DiagnosticFilters, NoEdgeTransient) {
    const int rate = 500, n = 12 * rate;
    std::vector<short> ramp(static_cast<std::size_t>(n)), wander(ramp.size());
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        ramp[static_cast<std::size_t>(i)] = static_cast<short>(std::lround(-4000 + 600 * t));
        wander[static_cast<std::size_t>(i)] = static_cast<short>(std::lround(1500 + 2000 * sin_pi(2 * 0.07 * t + 0.3)));
    }
    for (double hp : {0.05, 0.5, 0.67}) {
        for (bool zp : {true, false}) {
            SCOPED_TRACE(::testing::Message() << hp << (zp ? " zero phase" : " linear phase"));
            const double zero = 100;
            // A ramp is removed entirely, at the ends as in the middle.
            const std::vector<short> y = filtered(ramp, rate, setting(hp, 0, 0, zp), zero);
            double worst = 0;
            for (short v : y) worst = std::max(worst, std::fabs(v - zero));
            EXPECT_LE(worst, 2.0);
            if (hp < 0.5) continue;
            // Slow wander at 0.07 Hz (2000 units) is taken down at the ends
            // too: what is left in the first and last seconds stays within
            // 1 % of the wander, or of what the middle keeps. (From rest and
            // without the extension, the ends would start 1500 units off.)
            const std::vector<short> w = filtered(wander, rate, setting(hp, 0, 0, zp), zero);
            auto dev = [&](int from, int to) {
                double m = 0;
                for (int i = from; i < to; ++i) m = std::max(m, std::fabs(w[static_cast<std::size_t>(i)] - zero));
                return m;
            };
            const double middle = dev(4 * rate, 8 * rate);
            const double bound = std::max(middle * 1.5 + 5, 0.01 * 2000);
            EXPECT_LE(dev(0, rate), bound);
            EXPECT_LE(dev(n - rate, n), bound);
        }
    }
}

// The streaming form's output is its input delayed by exactly delay()
// frames, and equal, sample for sample, to the linear-phase whole-record
// form wherever neither sees the ends.
TEST(DiagnosticFilters, StreamingDelayIsExactAndMatchesWholeRecords) {
    struct Case {
        const char* preset;
        int rate, notch;
    };
    for (const Case c :
         {Case{"diagnostic", 500, 0}, Case{"monitoring", 250, 50}, Case{"st", 360, 60}, Case{"surgery", 1000, 50}}) {
        SCOPED_TRACE(::testing::Message() << c.preset << " at " << c.rate);
        const DiagnosticSetting s = preset_setting(c.preset, c.notch == 0 ? 50 : c.notch);
        const int nch = 3;
        StreamingFilter f(nch, c.rate, s, nullptr);
        const int d = f.delay();
        EXPECT_EQ(d, streaming_delay(s, c.rate));
        // A pulse on a flat line: the output is symmetric about the pulse
        // delayed by d.
        const int n = 2 * d + 6 * c.rate, at = d + 3 * c.rate;
        std::vector<short> in(static_cast<std::size_t>(n * nch), 0);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / c.rate;
            in[static_cast<std::size_t>(i * nch)] = i == at ? 20000 : 0;
            in[static_cast<std::size_t>(i * nch + 1)] =
                static_cast<short>(std::lround(900 * sin_pi(2 * 7.3 * t) + 200 * sin_pi(2 * 0.3 * t)));
            in[static_cast<std::size_t>(i * nch + 2)] = static_cast<short>((i * 7919) % 4001 - 2000);
        }
        std::vector<short> out;
        std::size_t made = 0;
        for (int k = 0; k < n; k += 997)
            made += f.push(in.data() + k * nch, static_cast<std::size_t>(std::min(997, n - k)), out);
        EXPECT_EQ(made, static_cast<std::size_t>(n - d));
        made += f.finish(out);
        ASSERT_EQ(made, static_cast<std::size_t>(n));
        ASSERT_EQ(out.size(), in.size());
        // Output frame i belongs to input frame i: the pulse is where it was.
        int peak = 0;
        for (int i = 0; i < n; ++i)
            if (std::abs(out[static_cast<std::size_t>(i * nch)]) > std::abs(out[static_cast<std::size_t>(peak * nch)]))
                peak = i;
        EXPECT_EQ(peak, at);
        for (int k = 1; k < 2 * c.rate; ++k)
            ASSERT_EQ(out[static_cast<std::size_t>((at + k) * nch)], out[static_cast<std::size_t>((at - k) * nch)])
                << k;
        // The whole-record form, interior frames d .. n - d.
        std::vector<short> rec = in;
        filter_record(rec.data(), static_cast<std::size_t>(n), nch, c.rate, s, nullptr);
        for (int i = d; i < n - d; ++i)
            for (int ch = 0; ch < nch; ++ch)
                ASSERT_EQ(out[static_cast<std::size_t>(i * nch + ch)], rec[static_cast<std::size_t>(i * nch + ch)])
                    << i;
    }
}

// Mains added to a real record: the notch takes it down by at least 30 dB
// and leaves the record's own content as it was outside the notch.
TEST(DiagnosticFilters, NotchOnARealRecordWithMains) {
    ECGDSP_SKIP_WITHOUT_SHARED_DATA();
    const testing::RealRecord r = testing::record_100();
    ASSERT_EQ(r.rate, 360);
    const int n = 60 * r.rate;
    for (double mains : {50.0, 60.0}) {
        for (bool zp : {true, false}) {
            SCOPED_TRACE(::testing::Message() << mains << (zp ? " zero phase" : " linear phase"));
            std::vector<short> clean(static_cast<std::size_t>(n)), noisy(clean.size());
            for (int i = 0; i < n; ++i) {
                clean[static_cast<std::size_t>(i)] = r.samples[static_cast<std::size_t>(i * r.signals)];
                // 0.5 mV of mains (the record holds 200 units per mV).
                noisy[static_cast<std::size_t>(i)] = static_cast<short>(
                    clean[static_cast<std::size_t>(i)] + std::lround(100 * sin_pi(2 * mains * i / r.rate + 0.25)));
            }
            const DiagnosticSetting s = setting(0, 0, static_cast<int>(mains), zp);
            const std::vector<short> a = filtered(clean, r.rate, s), b = filtered(noisy, r.rate, s);
            std::vector<double> left(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) left[i] = b[i] - a[i];
            const double rest = sine_amplitude(left, mains, r.rate, 5 * 360, 55 * 360);
            EXPECT_GE(-20 * std::log10(rest / 100), 30.0) << rest;
        }
    }
}

// FNV-1a of the samples, as pinned.
std::uint64_t fnv(const std::vector<short>& v) {
    std::uint64_t h = 1469598103934665603ull;
    for (short s : v) {
        const auto u = static_cast<std::uint16_t>(s);
        for (int b = 0; b < 2; ++b) h = (h ^ ((u >> (8 * b)) & 0xff)) * 1099511628211ull;
    }
    return h;
}

// Every preset in both forms at four rates over a fixed 4-lead signal: the
// bytes are pinned (tests/data/diagnostic_pins.txt), the same on every code
// path (CI runs this also with ECGDSP_CODE_PATH=generic). With
// ECGDSP_WRITE_DIAGNOSTIC_PINS=FILE set the lines are written there instead.
TEST(DiagnosticFilters, PinnedBytes) {
    std::map<std::string, std::string> pins;
    std::ifstream f(std::string(ECGDSP_TEST_DATA) + "/diagnostic_pins.txt");
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string key, value;
        in >> key >> value;
        pins[key] = value;
    }
    const char* write = std::getenv("ECGDSP_WRITE_DIAGNOSTIC_PINS");
    std::ostringstream lines;
    for (int rate : {250, 360, 500, 1000}) {
        const int n = 20 * rate, nch = 4;
        std::vector<short> x(static_cast<std::size_t>(n * nch));
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < nch; ++c) {
                const double t = static_cast<double>(i) / rate;
                x[static_cast<std::size_t>(i * nch + c)] = static_cast<short>(std::lround(
                    1000 * sin_pi(2 * (1.1 + c) * t) + 400 * sin_pi(2 * 0.2 * t) + 150 * sin_pi(2 * 50 * t) +
                    (i % (rate / 2 + c) == 0 ? 8000 : 0) + ((i * 2654435761u + c) >> 20) % 64));
            }
        for (const FilterPreset& p : filter_presets()) {
            for (bool zp : {false, true}) {
                DiagnosticSetting s = preset_setting(p.name, 50);
                s.zero_phase = zp;
                if (!setting_problem(s, rate).empty()) s.lp_hz = 0.4 * rate;
                std::vector<short> y = x;
                const double zero[4] = {0, 12.5, -40, 1024};
                filter_record(y.data(), static_cast<std::size_t>(n), nch, rate, s, zero);
                const std::string key = std::string(p.name) + (zp ? "-zero-phase-" : "-linear-") + std::to_string(rate);
                char value[24];
                std::snprintf(value, sizeof value, "%016llx", static_cast<unsigned long long>(fnv(y)));
                lines << key << " " << value << "\n";
                if (!write) {
                    EXPECT_EQ(pins[key], value) << key;
                }
            }
        }
    }
    if (write) std::ofstream(write) << "# FNV-1a of the diagnostic filters' output (tests/diagnostic)\n" << lines.str();
}

TEST(DiagnosticFilters, SettingsAndTexts) {
    EXPECT_EQ(prefilter_text(preset_setting("diagnostic", 50)), "HP:0.05Hz LP:150Hz");
    EXPECT_EQ(prefilter_text(preset_setting("monitoring", 60)), "HP:0.5Hz LP:40Hz N:60Hz");
    EXPECT_THROW(preset_setting("holter"), std::invalid_argument);
    EXPECT_NE(setting_problem(preset_setting("diagnostic"), 250), ""); // 150 Hz above half the rate
    EXPECT_EQ(setting_problem(preset_setting("diagnostic"), 360), "");
    DiagnosticSetting s = preset_setting("st");
    s.notch_hz = 55;
    EXPECT_NE(setting_problem(s, 500), "");
    EXPECT_THROW(filter_record(nullptr, 0, 1, 500, s, nullptr), std::invalid_argument);
    s.notch_hz = 60;
    s.hp_hz = 0.001; // the linear-phase high-pass would need sums beyond 64 bits
    EXPECT_NE(setting_problem(s, 1000), "");
    // The linear-phase notch's sums stay exact up to its highest rate;
    // zero phase has no such limit, and a stream of it is refused.
    DiagnosticSetting m = preset_setting("monitoring", 50);
    EXPECT_EQ(setting_problem(m, kMaxLinearNotchRate), "");
    EXPECT_NE(setting_problem(m, kMaxLinearNotchRate + 1), "");
    m.zero_phase = true;
    EXPECT_EQ(setting_problem(m, kMaxLinearNotchRate + 1), "");
    EXPECT_THROW(StreamingFilter(1, kMaxLinearNotchRate + 1, m, nullptr), std::invalid_argument);
}

} // namespace
} // namespace ecgdsp
