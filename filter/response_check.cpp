// The standards' tests run on the filters themselves.
#include "ecgdsp/response_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "dsp/tap_count.hpp"
#include "dsp/det_math.hpp"
#include "filter/fid_all.hpp"
#include "filter/filter_bank.hpp"
#include "filter/stream_block.hpp"

namespace ecgdsp {

namespace {

// Measures filters from the outside: synthetic sines and pulses go through the chosen subject, and
// the output is compared with limits. check_response validates the subject, builds a Bench over it
// and passes that to the check functions, which append their rows to the report through Checks. A
// Bench measurement runs the subject afresh over one channel, so measurements share no filter
// state and their order does not matter to the results. Output is aligned with the input before it
// is judged; NaN marks samples the subject never gave, which the measurements skip and the traces
// keep.
constexpr double kUnitsPerMv = 10000; // test signals: 3 mV is 30000 units
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kHalfPower = 0.70710678118654752;

// The format must hold a single conversion for a double, since that is what is passed; integer
// arguments are converted by the call. Text beyond 63 characters is cut.
std::string fmt(const char* f, double v) {
    char t[64];
    std::snprintf(t, sizeof t, f, v);
    return t;
}

using Signal = std::vector<double>; // in units

std::vector<short> samples_of(const Signal& x) {
    std::vector<short> s(x.size());
    // The rounded value has to fit 16 bits: 3 mV gives 30000 and fits, while 4 mV would give 40000
    // and not fit.
    for (std::size_t i = 0; i < x.size(); ++i) s[i] = static_cast<short>(std::lround(x[i]));
    return s;
}

// The subject over one channel; the output aligned with the input, NaN
// where the subject gives nothing (a stream's priming).
Signal run(const ResponseSubject& s, int rate, const std::vector<short>& in) {
    std::vector<short> buf = in;
    const std::size_t n = in.size();
    Signal out(n, kNan);
    switch (s.kind) {
        case ResponseSubject::Kind::kDiagnosticRecord:
            filter_record(buf.data(), n, 1, rate, s.setting, nullptr);
            std::copy(buf.begin(), buf.end(), out.begin());
            break;
        case ResponseSubject::Kind::kDiagnosticStream: {
            StreamingFilter f(1, rate, s.setting, nullptr);
            std::vector<short> y;
            f.push(in.data(), n, y);
            f.finish(y);
            // Copied from index 0, so this stream's output is taken as already aligned with the
            // input; samples it does not give stay NaN at the end.
            std::copy(y.begin(), y.end(), out.begin());
            break;
        }
        case ResponseSubject::Kind::kLibraryRecord: {
            const double zero = 0;
            fid_all(buf.data(), static_cast<int>(n), 1, rate, s.lp, s.hp, s.fir_seconds, &zero,
                    nullptr, nullptr);
            std::copy(buf.begin(), buf.end(), out.begin());
            break;
        }
        case ResponseSubject::Kind::kLibraryStream: {
            const double zero = 0;
            FilterBankState bank;
            set_up_filters(bank, s.lp, s.hp, rate, s.fir_seconds, 1, &zero, 0);
            // Read before streaming starts, while the count still holds the pending request as a
            // negative number.
            const int prime = -bank.prime_count; // one channel: as many frames
            // Repeats the rounding to an odd length in set_up_filters, because the delay follows
            // from the odd length but the priming from the count before it. With a count of 250,
            // priming takes 2000 frames, the filter has 251 taps and d is 125, so output 0 belongs
            // to input frame 2000 - 125 = 1875.
            int taps = exact_tap_count(rate, s.fir_seconds);
            if (taps % 2 == 0) ++taps;
            const long long d = s.lp != 0 ? taps / 2 : 0;
            std::vector<short> raw(n), filt(n);
            short* rawp = raw.data();
            short* filtp = filt.data();
            int filled = 0, pos = 0, total = 0;
            stream_block(bank, static_cast<int>(n), s.lp != 0, 1, in.data(), &rawp, &filtp, &filled,
                         &pos, &total, static_cast<int>(n), nullptr, nullptr);
            release_filter_bank(bank);
            for (long long m = 0; m < total; ++m) {
                const long long t = prime + m - d;
                if (t >= 0 && t < static_cast<long long>(n))
                    out[static_cast<std::size_t>(t)] = filt[static_cast<std::size_t>(m)];
            }
            break;
        }
    }
    return out;
}

// Amplitude of the sine at hz in x[from .. to), by least squares with a
// constant term.
double amplitude(const Signal& x, double hz, int rate, std::size_t from, std::size_t to) {
    // Normal equations of the fit: one row each for sine, cosine and constant, with the right-hand
    // side in the fourth column. Fitting all three together keeps an offset, or a range that does
    // not hold whole cycles, from leaking into the amplitude.
    double m[3][4] = {};
    for (std::size_t i = from; i < to; ++i) {
        if (std::isnan(x[i])) continue;
        // The phase is in units of pi, as sin_pi and cos_pi take it: 50 Hz at 500 samples per
        // second gives 1.0 at i = 5, half a cycle.
        const double ph = 2.0 * hz * static_cast<double>(i) / rate;
        const double b[3] = {sin_pi(ph), cos_pi(ph), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
            m[r][3] += b[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p) { // Gauss-Jordan; the matrix is positive definite
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    }
    // Elimination has left only the diagonal, so each unknown is one division. The constant is not
    // needed, and the root of the squares makes the result independent of the filter's phase
    // shift.
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1];
    return std::sqrt(a * a + b * b);
}

// Keeps a reference to the subject, not a copy: the subject must outlive the bench, and a change
// to it would alter later measurements.
class Bench {
public:
    Bench(const ResponseSubject& s, int rate) : s_(s), rate_(rate) {}

    // Output amplitude over input amplitude of a 1 mV sine at hz.
    double gain(double hz) const {
        // Ten cycles plus 8 s, of which only the middle half is measured, so that start-up and end
        // effects stay out. At 0.05 Hz this makes 208 s with 104 s measured, a little over five
        // cycles.
        const double seconds = 8 + 10 / hz;
        const auto n = static_cast<std::size_t>(seconds * rate_);
        Signal x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = kUnitsPerMv * sin_pi(2.0 * hz * static_cast<double>(i) / rate_);
        const std::vector<short> in = samples_of(x);
        const Signal y = run(s_, rate_, in);
        Signal xin(in.begin(), in.end());
        // Both amplitudes come from the same range, and the input's from the rounded samples, so
        // that rounding and range affect numerator and denominator alike.
        return amplitude(y, hz, rate_, n / 4, 3 * n / 4) /
               amplitude(xin, hz, rate_, n / 4, 3 * n / 4);
    }

    // A pulse test: the input (units) and the output.
    struct Pulse {
        Signal in, out;
        std::size_t start, end; // samples of the pulse
    };
    Pulse pulse(double seconds, double at_s, double length_s, double mv, bool triangle) const {
        Pulse p;
        const auto n = static_cast<std::size_t>(seconds * rate_);
        p.start = static_cast<std::size_t>(at_s * rate_);
        const auto len = static_cast<std::size_t>(std::lround(length_s * rate_));
        p.end = p.start + len;
        p.in.assign(n, 0.0);
        for (std::size_t i = p.start; i < p.end; ++i) {
            double v = mv * kUnitsPerMv;
            if (triangle) {
                // The half-sample offset makes the triangle symmetric, so an even number of
                // samples has two equal tops below the nominal height. With 10 samples, u is 0.45
                // and 0.55 in the middle and the factor 0.9, so 1.5 mV peaks at 1.35 mV.
                const double u =
                    (static_cast<double>(i - p.start) + 0.5) / static_cast<double>(len);
                v *= 1 - std::fabs(2 * u - 1);
            }
            p.in[i] = v;
        }
        const std::vector<short> in = samples_of(p.in);
        // The input is replaced by what the filter really received, so that later differences
        // between output and input do not contain the rounding of the test signal.
        p.in.assign(in.begin(), in.end());
        p.out = run(s_, rate_, in);
        return p;
    }

    int rate() const { return rate_; }

private:
    const ResponseSubject& s_;
    int rate_;
};

// Largest magnitude in x[from .. to), or of the difference from minus, which must cover the same
// indexes. The end is clipped to the signal. An empty range, or one holding nothing but NaN, gives
// 0.
double max_abs(const Signal& x, std::size_t from, std::size_t to, const Signal* minus = nullptr) {
    double m = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) {
        const double v = minus ? x[i] - (*minus)[i] : x[i];
        if (!std::isnan(v)) m = std::max(m, std::fabs(v));
    }
    return m;
}

// A second-order IIR notch of the given -3 dB width, causal, in doubles:
// the reference for the notch's ringing.
Signal iir_notch(const Signal& x, double hz, double width, int rate) {
    const double w = width / rate;
    // The tangent of pi * width / rate sets the width through the bilinear transform.
    const double beta = sin_pi(w) / cos_pi(w);
    const double g = 1 / (1 + beta);
    const double c = cos_pi(2 * hz / rate);
    // The zeros lie on the unit circle at hz, so that frequency is removed entirely. At zero
    // frequency numerator and denominator both sum to g * (2 - 2c), which leaves a constant level
    // unchanged.
    const double b0 = g, b1 = -2 * c * g, b2 = g, a1 = -2 * c * g, a2 = 2 * g - 1;
    Signal y(x.size());
    double z1 = 0, z2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = b0 * x[i] + z1;
        // z1 takes the old z2, so it must be updated before z2 is overwritten.
        z1 = b1 * x[i] - a1 * v + z2;
        z2 = b2 * x[i] - a2 * v;
        y[i] = v;
    }
    return y;
}

// Half the reach of the subject's low-pass FIR, in samples.
long long lowpass_reach(const ResponseSubject& s, int rate) {
    if (s.kind == ResponseSubject::Kind::kLibraryRecord ||
        s.kind == ResponseSubject::Kind::kLibraryStream)
        return s.lp != 0 ? exact_tap_count(rate, s.fir_seconds) / 2 + 1 : 0;
    // Setting the lowest bit makes the length odd: 0.5 s at 500 Hz gives 250, then 251, and a
    // reach of 125 samples.
    return s.setting.lp_hz > 0 ? (static_cast<long long>(rate * s.setting.lp_seconds) | 1) / 2 : 0;
}

bool is_library(const ResponseSubject& s) {
    return s.kind == ResponseSubject::Kind::kLibraryRecord ||
           s.kind == ResponseSubject::Kind::kLibraryStream;
}

std::string subject_text(const ResponseSubject& s, int rate) {
    std::string t;
    switch (s.kind) {
        case ResponseSubject::Kind::kLibraryRecord: t = "FIdAll filters"; break;
        case ResponseSubject::Kind::kLibraryStream: t = "SetUpFilters/SetData filters"; break;
        default: t = s.preset.empty() ? "setting" : "preset " + s.preset;
    }
    if (is_library(s)) {
        t += ": low-pass " +
             (s.lp != 0 ? fmt("%g Hz", s.lp) + fmt(" (Hamming FIR %g s)", s.fir_seconds) : "off") +
             fmt(", first-order baseline stage %g Hz", s.hp);
    } else {
        const DiagnosticSetting& d = s.setting;
        t += ": high-pass " + (d.hp_hz > 0 ? fmt("%g Hz", d.hp_hz) : "off") + ", low-pass " +
             (d.lp_hz > 0 ? fmt("%g Hz", d.lp_hz) : "off") + ", notch " +
             (d.notch_hz > 0
                  ? fmt("%g Hz", d.notch_hz) + (d.harmonics > 1 ? fmt(" x%g", d.harmonics) : "")
                  : "off") +
             (s.kind == ResponseSubject::Kind::kDiagnosticStream ? ", streaming (linear phase)"
              : d.zero_phase                                     ? ", whole record, zero phase"
                                                                 : ", whole record, linear phase");
    }
    return t + fmt(", at %g Hz", rate);
}

// Collects rows into a vector owned by the caller. A check that is not required becomes kInfo
// whatever its outcome, so it cannot make the report fail.
class Checks {
public:
    explicit Checks(std::vector<ResponseCheck>& out) : out_(out) {}
    void add(const std::string& test, double value, const std::string& unit,
             const std::string& limit, const std::string& source, bool required, bool ok) {
        out_.push_back({test, value, unit, limit, source,
                        !required ? Verdict::kInfo
                        : ok      ? Verdict::kPass
                                  : Verdict::kFail});
    }

private:
    std::vector<ResponseCheck>& out_;
};

constexpr const char* kIec = "IEC 60601-2-25";
constexpr const char* kAha = "AHA 2007";
constexpr const char* kNotchDesign = "notch design limit";

void amplitude_checks(const Bench& bench, double hp, double lp, int notch, bool diagnostic,
                      Checks& checks) {
    const int rate = bench.rate();
    const double half = rate / 2.0;
    // Gains are judged relative to the one at 10 Hz, so an overall scale factor of the filter does
    // not count against it.
    const double ref = bench.gain(10);
    std::vector<double> freqs = {0.05, 0.67, 1, 10, 40, 100, 150, 250};
    if (hp > 0) freqs.push_back(hp);
    if (lp > 0) freqs.push_back(lp);
    std::sort(freqs.begin(), freqs.end());
    // The subject's own edges may already be in the list, as 0.05 and 150 are for the diagnostic
    // preset; without this they would be measured and reported twice.
    freqs.erase(std::unique(freqs.begin(), freqs.end()), freqs.end());
    const double band_hi = lp > 0 ? lp : half;
    for (double f : freqs) {
        const std::string name = fmt("amplitude at %g Hz", f);
        const bool in_band = f >= hp && f <= band_hi;
        // The remainder is the distance to the nearest multiple of the mains frequency, zero
        // included. The last condition rules zero out: for a 50 Hz notch, 1 Hz has remainder 1 but
        // is still judged, while 150 Hz has remainder 0 and is only reported.
        const bool near_notch =
            notch > 0 && std::fabs(std::remainder(f, notch)) < 3 && f > notch - 3;
        if (!(f < half)) {
            // A frequency the rate cannot carry fails if the setting promises it or a diagnostic
            // recording needs it. At 250 Hz half the rate is 125, so 150 Hz fails for the
            // diagnostic preset; other such frequencies get no row.
            if (in_band || (diagnostic && f <= 150))
                checks.add(name + fmt(" (above half the rate, %g Hz)", half), 0, "%",
                           "cannot be carried", kIec, true, false);
            continue;
        }
        const double g = 100 * bench.gain(f) / ref;
        const bool edge = f == hp || f == lp;
        if (in_band && !near_notch) {
            // A pass-band edge is allowed the half-power drop even inside 1 .. 40 Hz. The
            // monitoring preset's 40 Hz low-pass edge is thus held to 70.7 %, not 90 %.
            const bool flat = !edge && f >= 1 && f <= 40;
            const double lo = flat ? 90 : 100 * kHalfPower;
            checks.add(name, g, "%", flat ? "90 .. 110 %" : "70.7 .. 110 %", kIec, true,
                       g >= lo && g <= 110);
        } else {
            checks.add(name, g, "%", "", "", false, true);
        }
    }
}

void diagnostic_band_checks(const Bench& bench, double ref, bool required, Checks& checks) {
    const double half = bench.rate() / 2.0;
    // A frequency at or above half the rate counts as 0 %, so at 250 Hz the 150 Hz edge fails
    // instead of being measured on an aliased sine.
    auto at = [&](double f) { return f < half ? 100 * bench.gain(f) / ref : 0.0; };
    const double lo = at(0.05), hi = at(150), child = at(250);
    const double worst = std::min(lo, hi);
    checks.add("diagnostic bandwidth 0.05 .. 150 Hz (adults): worse edge", worst, "%",
               ">= 70.7 % at both edges", kAha, required, worst >= 100 * kHalfPower);
    checks.add("diagnostic upper limit 250 Hz (children)", child, "%", ">= 70.7 %", kAha, false,
               child >= 100 * kHalfPower);
}

void notch_checks(const ResponseSubject& s, int rate, Checks& checks) {
    // The other stages are switched off in a copy so that rejection and width are the notch's own.
    // The copy is a local declared before the bench that refers to it.
    ResponseSubject alone = s;
    alone.setting.hp_hz = 0;
    alone.setting.lp_hz = 0;
    const Bench bench(alone, rate);
    const double f0 = s.setting.notch_hz;
    double worst = 1e9;
    // The floor of 1e-12 keeps the logarithm finite when the notch removes the sine entirely, and
    // caps the reported rejection at 240 dB.
    for (double f : {f0 - 0.2, f0, f0 + 0.2})
        worst = std::min(worst, -20 * std::log10(std::max(bench.gain(f), 1e-12)));
    checks.add(fmt("notch rejection over %g +- 0.2 Hz", f0), worst, "dB", ">= 30 dB", kNotchDesign,
               true, worst >= 30);
    // Harmonics closer than 2 Hz to half the rate, or above it, are left out: at 250 Hz with a 60
    // Hz notch, 120 is tested because 122 < 125, and 180 is not.
    for (int k = 2; k <= s.setting.harmonics && k * f0 + 2 < rate / 2.0; ++k) {
        const double r = -20 * std::log10(std::max(bench.gain(k * f0), 1e-12));
        checks.add(fmt("notch rejection at %g Hz", k * f0), r, "dB", ">= 30 dB", kNotchDesign, true,
                   r >= 30);
    }
    // The -3 dB points on either side, by bisection within 4 Hz.
    auto edge = [&](double inside, double outside) {
        // A gain still below half power 4 Hz out ends the search there. One such side alone uses
        // up the 4 Hz allowed, so the width fails unless the other side adds nothing.
        if (bench.gain(outside) < kHalfPower) return outside;
        // Bisection keeps inside below half power and outside at or above it, starting from a
        // centre taken to be rejected. Fourteen halvings narrow 4 Hz to about 0.0002 Hz.
        for (int i = 0; i < 14; ++i) {
            const double mid = (inside + outside) / 2;
            (bench.gain(mid) < kHalfPower ? inside : outside) = mid;
        }
        return (inside + outside) / 2;
    };
    const double width = edge(f0, f0 + 4) - edge(f0, f0 - 4);
    checks.add("notch -3 dB width", width, "Hz", "<= 4 Hz", kNotchDesign, true, width <= 4);

    const Bench::Pulse q = bench.pulse(4, 2, 0.02, 1.5, true);
    const auto guard = static_cast<std::size_t>(0.04 * rate);
    // Deviations are taken on both sides of the pulse, because a filter without phase distortion
    // can ring before it too. The reference is causal and starts at rest, so it stays zero ahead
    // of the pulse and needs only the later side.
    const double ours = std::max(max_abs(q.out, 0, q.start - guard, &q.in),
                                 max_abs(q.out, q.end + guard, q.in.size(), &q.in));
    // Built with the width measured above, so the comparison is between notches equally narrow.
    const Signal ref = iir_notch(q.in, f0, width, rate);
    const double theirs = max_abs(ref, q.end + guard, q.in.size(), &q.in);
    checks.add(
        "notch ringing around the QRS-like pulse", ours / kUnitsPerMv * 1000, "uV",
        fmt("< %.2f uV (second-order IIR notch of the same width)", theirs / kUnitsPerMv * 1000),
        kNotchDesign, true, ours < theirs);
}

ResponseTrace trace_of(const char* name, const Bench::Pulse& p, double before_s, double after_s,
                       int rate) {
    ResponseTrace t;
    t.name = name;
    const auto from =
        static_cast<std::size_t>(std::max(0.0, static_cast<double>(p.start) - before_s * rate));
    const auto to = std::min(p.in.size(), p.end + static_cast<std::size_t>(after_s * rate));
    t.start_s = static_cast<double>(from) / rate;
    for (std::size_t i = from; i < to; ++i) {
        t.input_mv.push_back(p.in[i] / kUnitsPerMv);
        t.output_mv.push_back(p.out[i] / kUnitsPerMv);
    }
    return t;
}

// low_frequency: the impulse and calibration tests are required; high_frequency:
// the QRS-like pulse's.
void pulse_checks(const Bench& bench, const ResponseSubject& s, bool low_frequency,
                  bool high_frequency, Checks& checks, ResponseReport& report) {
    const int rate = bench.rate();
    const auto reach = static_cast<std::size_t>(lowpass_reach(s, rate) + 2);
    // The first and last 5 s of the record are left out, so start-up and end effects are not taken
    // for the pulse's after-effect.
    const auto margin = static_cast<std::size_t>(5 * rate);

    // Impulse test: 3 mV x 100 ms.
    const Bench::Pulse imp = bench.pulse(60, 30, 0.1, 3, false);
    const double disp = std::max(max_abs(imp.out, margin, imp.start - reach),
                                 max_abs(imp.out, imp.end + reach, imp.out.size() - margin)) /
                        kUnitsPerMv;
    // Slope is taken over 20 ms, 10 samples at 500 Hz, which damps single-unit rounding steps. The
    // minimum of 1 keeps the division below valid at rates where 20 ms rounds to no sample.
    const auto step = static_cast<std::size_t>(std::max(1L, std::lround(0.02 * rate)));
    double slope = 0;
    for (std::size_t i = imp.end + reach; i + step < imp.out.size() - margin; ++i) {
        const double d = imp.out[i + step] - imp.out[i];
        if (!std::isnan(d)) slope = std::max(slope, std::fabs(d));
    }
    // Units per step become mV per second: a change of 30 units over 10 samples at 500 Hz is 0.003
    // mV * 500 / 10 = 0.15 mV/s.
    slope = slope / kUnitsPerMv * rate / static_cast<double>(step);
    checks.add("impulse 3 mV x 100 ms: displacement outside the pulse", disp, "mV", "<= 0.1 mV",
               kIec, low_frequency, disp <= 0.1);
    checks.add("impulse 3 mV x 100 ms: slope after the pulse", slope, "mV/s", "<= 0.3 mV/s", kIec,
               low_frequency, slope <= 0.3);
    report.traces.push_back(trace_of("impulse 3 mV x 100 ms", imp, 1, 5, rate));

    // Calibration pulse: 1 mV x 200 ms, its plateau's middle.
    const Bench::Pulse cal = bench.pulse(60, 30, 0.2, 1, false);
    const std::size_t mid = (cal.start + cal.end) / 2;
    // Averages 5 ms to either side of the middle, far from the pulse's edges: at 500 Hz, w is 2
    // and five samples are used. If none of them has a value, the plateau counts as 0.
    const auto w = static_cast<std::size_t>(0.005 * rate);
    double sum = 0;
    int count = 0;
    for (std::size_t i = mid - w; i <= mid + w; ++i)
        if (!std::isnan(cal.out[i])) sum += cal.out[i], ++count;
    const double plateau = count ? sum / count / kUnitsPerMv : 0;
    checks.add("calibration pulse 1 mV x 200 ms: plateau", plateau, "mV", "0.95 .. 1.05 mV",
               "AAMI EC11", low_frequency, plateau >= 0.95 && plateau <= 1.05);
    report.traces.push_back(trace_of("calibration pulse 1 mV x 200 ms", cal, 0.3, 0.6, rate));

    // QRS-like pulse: a 1.5 mV x 20 ms triangle.
    const Bench::Pulse qrs = bench.pulse(30, 15, 0.02, 1.5, true);
    // Divided by the input's real peak, not the nominal 1.5 mV, because the sampled triangle may
    // not reach its nominal top.
    const double peak =
        max_abs(qrs.out, qrs.start, qrs.end + 1) / max_abs(qrs.in, qrs.start, qrs.end) * 100;
    checks.add("QRS-like pulse 1.5 mV x 20 ms: peak kept", peak, "%", ">= 90 %", kIec,
               high_frequency, peak >= 90);
    // The low-pass reach is added to the 40 ms so that its normal spreading of the pulse is not
    // reported as ringing.
    const auto guard = static_cast<std::size_t>(0.04 * rate) + reach;
    const double ring =
        max_abs(qrs.out, qrs.end + guard, qrs.end + static_cast<std::size_t>(rate), &qrs.in) /
        kUnitsPerMv * 1000;
    checks.add("QRS-like pulse: largest deviation 40 ms .. 1 s after it", ring, "uV", "", "", false,
               true);
    report.traces.push_back(trace_of("QRS-like pulse 1.5 mV x 20 ms", qrs, 0.3, 0.5, rate));
}

} // namespace

bool ResponseReport::passes() const {
    // Only kFail counts; info rows are passed over, and a report without checks passes.
    for (const ResponseCheck& c : checks)
        if (c.verdict == Verdict::kFail) return false;
    return true;
}

const char* verdict_name(Verdict v) {
    return v == Verdict::kPass ? "PASS" : v == Verdict::kFail ? "FAIL" : "info";
}

ResponseReport check_response(const ResponseSubject& subject, int rate, bool with_curve) {
    ResponseSubject s = subject;
    ResponseReport report;
    report.rate = rate;
    Checks checks(report.checks);
    const bool library = is_library(s);
    const double hp = library ? s.hp : s.setting.hp_hz;
    const double lp = library ? s.lp : s.setting.lp_hz;
    const double wanted_lp = lp;
    // Only the local copy loses its low-pass. An edge at or above half the rate would otherwise be
    // refused by setting_problem.
    if (!library && lp >= rate / 2.0) s.setting.lp_hz = 0; // the rate itself limits the band
    // Checked here because baseline_divisor divides by a multiple of the cut-off; the negated form
    // refuses NaN too.
    if (library && !(hp > 0))
        throw std::invalid_argument("the baseline stage needs a cut-off above 0");
    if (!library) {
        const std::string problem = setting_problem(s.setting, rate);
        if (!problem.empty()) throw std::invalid_argument(problem);
        if (s.kind == ResponseSubject::Kind::kDiagnosticStream)
            report.delay_frames = streaming_delay(s.setting, rate);
    } else if (lp >= rate / 2.0) {
        throw std::invalid_argument("the low-pass cut-off must lie below half the rate");
    }
    // Uses the caller's subject, not the adjusted copy, so the text names the low-pass that was
    // asked for.
    report.subject = subject_text(subject, rate);
    // Diagnostic recording's tests: all of them for the diagnostic preset
    // and for settings of no preset, the low-frequency ones for ST
    // monitoring, none for the other monitoring modes.
    const bool diagnostic = s.preset.empty() || s.preset == "diagnostic";
    const bool low_frequency = diagnostic || s.preset == "st";
    // Created after the last change to s, which it refers to from here on.
    const Bench bench(s, rate);
    // Gets the requested low-pass even if it was switched off above, so a 150 Hz edge at a 250 Hz
    // rate still shows up as a frequency that cannot be carried.
    amplitude_checks(bench, hp, wanted_lp, library ? 0 : s.setting.notch_hz, diagnostic, checks);
    diagnostic_band_checks(bench, bench.gain(10), diagnostic, checks);
    if (!library && s.setting.notch_hz > 0) notch_checks(s, rate, checks);
    pulse_checks(bench, s, low_frequency, diagnostic, checks, report);
    if (with_curve) {
        const double ref = bench.gain(10);
        const double top = 0.95 * rate / 2;
        for (int i = 0; i <= 48; ++i) {
            // 49 points evenly spaced on a logarithmic axis from 0.02 Hz to 95 % of half the rate.
            // At 500 Hz the top is 237.5 Hz and the middle point, i = 24, lies near 2.2 Hz.
            const double f = 0.02 * std::pow(top / 0.02, i / 48.0);
            report.curve.emplace_back(f, bench.gain(f) / ref);
        }
        // The logarithmic grid could step over a notch only a few hertz wide, so points every 0.5
        // Hz are added around it; being appended, they make the sort below necessary.
        if (!library && s.setting.notch_hz > 0)
            for (double d = -3; d <= 3; d += 0.5)
                report.curve.emplace_back(s.setting.notch_hz + d,
                                          bench.gain(s.setting.notch_hz + d) / ref);
        std::sort(report.curve.begin(), report.curve.end());
    }
    return report;
}

} // namespace ecgdsp
