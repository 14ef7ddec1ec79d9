#include "records/model/synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/det_math.hpp"
#include "records/base/error.hpp"

namespace ecgtool {

using ecgdsp::det_exp;
using ecgdsp::det_sin_turns;

namespace {

constexpr int kWaves = 5; // P, Q, R, S, T
constexpr double kPi = 3.141592653589793;

// The model's events: phase angle (rad), push a_i and width b_i (rad).
constexpr std::array<double, kWaves> kTheta = {-kPi / 3, -kPi / 12, 0.0, kPi / 12, kPi / 2};
constexpr std::array<double, kWaves> kA = {1.2, -5.0, 30.0, -7.5, 0.75};
constexpr std::array<double, kWaves> kB = {0.25, 0.1, 0.1, 0.1, 0.4};

struct Lead {
    const char* name;
    std::array<double, kWaves> scale; // of a_i: P, Q, R, S, T
};

// Scales against lead II that give textbook shapes: a small R in I, rS in
// V1 and V2, the R/S transition in V3 and V4, qR in V5 and V6.
constexpr std::array<Lead, 8> kLeads = {{
    {"I", {0.6, 0.6, 0.55, 0.5, 0.65}},
    {"II", {1.0, 1.0, 1.0, 1.0, 1.0}},
    {"V1", {0.5, 0.0, 0.25, 3.8, 0.25}},
    {"V2", {0.6, 0.0, 0.55, 5.0, 1.6}},
    {"V3", {0.6, 0.2, 1.0, 3.2, 1.5}},
    {"V4", {0.6, 0.5, 1.5, 2.0, 1.3}},
    {"V5", {0.6, 0.8, 1.35, 1.0, 1.0}},
    {"V6", {0.6, 0.9, 1.0, 0.6, 0.8}},
}};

// Deterministic uniform numbers in [0, 1) (xorshift64*).
class Random {
public:
    explicit Random(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
        if (s_ == 0) s_ = 1;
    }
    double uniform() {
        s_ ^= s_ >> 12, s_ ^= s_ << 25, s_ ^= s_ >> 27;
        return static_cast<double>((s_ * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }
    // Approximately standard normal: the sum of twelve uniforms, less 6.
    double normal() {
        double s = 0;
        for (int i = 0; i < 12; ++i) s = s + uniform();
        return s - 6.0;
    }

private:
    std::uint64_t s_;
};

// dz/dt of one lead at phase theta: the Gaussian pushes, and the pull of
// z back to the baseline.
double dz(double theta, double z, const std::array<double, kWaves>& a, const std::array<double, kWaves>& b,
          const std::array<double, kWaves>& th) {
    double sum = 0.0;
    for (int i = 0; i < kWaves; ++i) {
        double d = theta - th[static_cast<std::size_t>(i)];
        if (d > kPi) d = d - 2 * kPi;
        if (d < -kPi) d = d + 2 * kPi;
        const double bi = b[static_cast<std::size_t>(i)];
        sum = sum + a[static_cast<std::size_t>(i)] * d * det_exp(-(d * d) / (2 * bi * bi));
    }
    return -sum - z;
}

void check_options(const SynthOptions& o) {
    if (o.rate < kSynthMinRate || o.rate > kSynthMaxRate) throw Error("demo: rate must be 50 to 10000 Hz");
    if (!(o.seconds > 0) || o.seconds > kSynthMaxSeconds) {
        throw Error("demo: duration must be above 0 and at most 3600 s");
    }
    if (!(o.heart_rate >= kSynthMinBpm && o.heart_rate <= kSynthMaxBpm)) {
        throw Error("demo: heart rate must be 30 to 200 bpm");
    }
}

// The events' places and widths at a heart rate, and each lead's pushes.
struct Events {
    std::array<double, kWaves> th = kTheta, b = kB;
    std::array<std::array<double, kWaves>, 8> a{};
};

// Heart-rate dependence of the event widths and places (ECGSYN).
Events events_at(double heart_rate) {
    Events e;
    const double hr_fact = std::sqrt(heart_rate / 60.0);
    const double hr_fact2 = std::sqrt(hr_fact);
    const std::array<double, kWaves> th_scale = {hr_fact2, hr_fact, 1.0, hr_fact, hr_fact2};
    for (int i = 0; i < kWaves; ++i) {
        e.th[static_cast<std::size_t>(i)] = e.th[static_cast<std::size_t>(i)] * th_scale[static_cast<std::size_t>(i)];
        e.b[static_cast<std::size_t>(i)] = e.b[static_cast<std::size_t>(i)] * hr_fact;
    }
    for (std::size_t l = 0; l < 8; ++l) {
        for (std::size_t i = 0; i < kWaves; ++i) e.a[l][i] = kA[i] * kLeads[l].scale[i];
    }
    return e;
}

// Beat-to-beat variability: a Mayer wave near 0.1 Hz and respiratory sinus
// arrhythmia at the breathing rate, with seeded phases.
struct Variability {
    double resp_hz = 0, ph_mayer = 0, ph_rsa = 0, mean_rr = 0;
    // The phase's angular speed at time t.
    double omega_at(double t) const {
        const double rr =
            mean_rr * (1.0 + 0.025 * det_sin_turns(0.1 * t + ph_mayer) + 0.02 * det_sin_turns(resp_hz * t + ph_rsa));
        return 2 * kPi / rr;
    }
};

Variability variability(double heart_rate, Random& rng) {
    Variability v;
    v.resp_hz = 0.25 + 0.05 * rng.uniform();
    v.ph_mayer = rng.uniform();
    v.ph_rsa = rng.uniform();
    v.mean_rr = 60.0 / heart_rate;
    return v;
}

// Every lead's z at every frame (frame-major), by classic Runge-Kutta for
// the phase and every lead's z, kSub steps per frame.
std::vector<double> integrate(const Events& e, const Variability& v, int rate, std::size_t frames,
                              const std::function<void(double)>& progress) {
    constexpr int kSub = 4; // integration steps per output sample
    const double dt = 1.0 / (rate * kSub);
    std::array<double, 8> z{};
    double theta = -kPi;
    std::vector<double> out(frames * 8);
    for (std::size_t k = 0; k < frames; ++k) {
        if (progress && k % 4096 == 0) progress(static_cast<double>(k) / static_cast<double>(frames));
        for (int s = 0; s < kSub; ++s) {
            const double t = static_cast<double>(k * kSub + static_cast<std::size_t>(s)) * dt;
            const double w1 = v.omega_at(t), w2 = v.omega_at(t + dt / 2), w4 = v.omega_at(t + dt);
            const double th2 = theta + dt / 2 * w1, th4 = theta + dt * w2;
            for (std::size_t l = 0; l < 8; ++l) {
                const double k1 = dz(theta, z[l], e.a[l], e.b, e.th);
                const double k2 = dz(th2, z[l] + dt / 2 * k1, e.a[l], e.b, e.th);
                const double k3 = dz(th2, z[l] + dt / 2 * k2, e.a[l], e.b, e.th);
                const double k4 = dz(th4, z[l] + dt * k3, e.a[l], e.b, e.th);
                z[l] = z[l] + dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
            }
            theta = theta + dt / 6 * (w1 + 4 * w2 + w4);
            if (theta >= kPi) theta = theta - 2 * kPi;
        }
        for (std::size_t l = 0; l < 8; ++l) out[k * 8 + l] = z[l];
    }
    return out;
}

// z of lead II's R wave is the model's unit: mV per z that scale it to
// about 1 mV. A beat takes mean_rr seconds; the peak is found after the
// first beat.
double mv_per_z(const std::vector<double>& z, double mean_rr, int rate, std::size_t frames) {
    double peak = 0.0;
    for (std::size_t k = static_cast<std::size_t>(mean_rr * rate * 1.5); k < frames; ++k) {
        peak = std::max(peak, z[k * 8 + 1]);
    }
    if (peak <= 0) throw Error("demo: duration too short for a heart beat");
    return 1.0 / peak;
}

// The recording's leads and description, without samples.
Recording header_of(const SynthOptions& o) {
    Recording rec;
    rec.name = "synthetic";
    rec.rate = o.rate;
    for (const Lead& lead : kLeads) {
        ChannelInfo ch;
        ch.name = lead.name;
        ch.gain = kSynthGain;
        ch.units = "mV";
        rec.channels.push_back(ch);
    }
    rec.comments.push_back(" synthetic ECG (McSharry et al. 2003 model), " +
                           std::to_string(static_cast<int>(o.heart_rate)) + " bpm, seed " + std::to_string(o.seed));
    return rec;
}

// Each lead's baseline wander and drift, and the phase of its mains
// interference.
struct Artefacts {
    std::array<double, 8> wander_amp{}, wander_ph{}, mains_ph{}, drift_ph{};
};

Artefacts artefacts(const SynthOptions& o, Random& rng) {
    Artefacts x;
    for (std::size_t l = 0; l < 8; ++l) {
        x.wander_amp[l] = o.wander_mv * (0.6 + 0.8 * rng.uniform());
        x.wander_ph[l] = rng.uniform(), x.mains_ph[l] = rng.uniform(), x.drift_ph[l] = rng.uniform();
    }
    return x;
}

// The samples in ADC units: z scaled to mV, with the artefacts and noise
// when asked for.
void add_samples(const SynthOptions& o, const std::vector<double>& z, double mv_per_z, double resp_hz,
                 const Artefacts* x, Random& rng, Recording& rec) {
    const std::size_t frames = z.size() / 8;
    rec.samples.resize(frames * 8);
    for (std::size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / o.rate;
        for (std::size_t l = 0; l < 8; ++l) {
            double mv = z[k * 8 + l] * mv_per_z;
            if (x) {
                mv = mv + x->wander_amp[l] * det_sin_turns(resp_hz * t + x->wander_ph[l]) +
                     0.5 * x->wander_amp[l] * det_sin_turns(0.05 * t + x->drift_ph[l]) +
                     o.mains_mv * det_sin_turns(o.mains_hz * t + x->mains_ph[l]) + o.noise_mv * rng.normal();
            }
            const double adu = std::floor(mv * kSynthGain + 0.5);
            rec.samples[k * 8 + l] = static_cast<std::int16_t>(std::max(-32768.0, std::min(32767.0, adu)));
        }
    }
}

Recording generate(const SynthOptions& o, bool with_artefacts, const std::function<void(double)>& progress) {
    check_options(o);
    const auto frames = static_cast<std::size_t>(o.seconds * o.rate);
    Random rng(o.seed);
    const Variability v = variability(o.heart_rate, rng);
    const std::vector<double> z = integrate(events_at(o.heart_rate), v, o.rate, frames, progress);
    const double scale = mv_per_z(z, v.mean_rr, o.rate, frames);
    Recording rec = header_of(o);
    const Artefacts x = artefacts(o, rng);
    add_samples(o, z, scale, v.resp_hz, with_artefacts ? &x : nullptr, rng, rec);
    return rec;
}

} // namespace

Recording synth_ecg(const SynthOptions& options, const std::function<void(double)>& progress) {
    return generate(options, true, progress);
}

Recording synth_ecg_clean(const SynthOptions& options) { return generate(options, false, {}); }

} // namespace ecgtool

namespace ecgtool {

Recording twelve_lead_ecg(const Recording& eight, unsigned seed) {
    if (eight.channel_count() != 8) throw Error("twelve_lead_ecg: 8 leads (I, II, V1 .. V6) needed");
    Recording out = eight;
    const std::size_t frames = eight.frames();
    out.channels.clear();
    out.channels.push_back(eight.channels[0]);
    out.channels.push_back(eight.channels[1]);
    for (const char* name : {"III", "aVR", "aVL", "aVF"}) {
        ChannelInfo ch = eight.channels[0];
        ch.name = name;
        out.channels.push_back(ch);
    }
    for (std::size_t c = 2; c < 8; ++c) out.channels.push_back(eight.channels[c]);
    out.samples.assign(frames * 12, 0);
    std::uint32_t state = seed * 2654435761u + 1;
    // A part of a unit in [-0.5, 0.5), from a fixed generator.
    const auto part = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    const auto stored = [](double v) {
        return static_cast<std::int16_t>(std::max(-32768.0, std::min(32767.0, std::nearbyint(v))));
    };
    for (std::size_t k = 0; k < frames; ++k) {
        const std::int16_t* in = eight.samples.data() + k * 8;
        std::int16_t* o = out.samples.data() + k * 12;
        const double i = in[0] + part(), ii = in[1] + part();
        o[0] = in[0], o[1] = in[1];
        o[2] = stored(ii - i);
        o[3] = stored(-(i + ii) / 2);
        o[4] = stored(i - ii / 2);
        o[5] = stored(ii - i / 2);
        for (std::size_t c = 2; c < 8; ++c) o[4 + c] = in[c];
    }
    return out;
}

} // namespace ecgtool
