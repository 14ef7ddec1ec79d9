#include "dsp/biquad.hpp"

#include <cmath>

#include "dsp/boxcar_highpass.hpp"
#include "dsp/code_path.hpp"
#include "dsp/det_math.hpp"

namespace ecgdsp {

namespace {

struct Complex {
    double re, im;
};

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
Complex operator/(Complex a, Complex b) {
    const double d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

// The principal square root from real square roots only.
Complex sqrt_of(Complex z) {
    const double m = std::sqrt(z.re * z.re + z.im * z.im);
    const double re = std::sqrt((m + z.re) * 0.5);
    const double im = std::sqrt((m - z.re) * 0.5);
    return {re, z.im < 0 ? -im : im};
}

// tan(pi f / rate): the prewarped analog frequency of the bilinear transform.
double warped(double hz, int rate) {
    const double x = hz / rate;
    return sin_pi(x) / cos_pi(x);
}

// The section with zeros at +-j w0 (analog) and the analog pole pair p, p*,
// mapped by z = (1 + s) / (1 - s) and scaled to unit gain at 0 Hz.
Biquad bandstop_section(double w0, Complex p) {
    const Complex one{1, 0};
    const Complex zp = (one + p) / (one - p);
    const double c0 = (1 - w0 * w0) / (1 + w0 * w0); // cos of the digital zero's angle
    Biquad s;
    s.a1 = -2 * zp.re;
    s.a2 = zp.re * zp.re + zp.im * zp.im;
    const double g = (1 + s.a1 + s.a2) / (2 - 2 * c0);
    s.b0 = g;
    s.b1 = -2 * c0 * g;
    s.b2 = g;
    return s;
}

} // namespace

double Biquad::dc_gain() const { return (b0 + b1 + b2) / (1 + a1 + a2); }

Biquad butterworth_highpass_for_zero_phase(double cutoff_hz, int rate) {
    // |H|^2 of the forward-backward run is x^4 / (1 + x^4), x = w / wd: it
    // is g at x^4 = g / (1 - g), so wd = w ((1 - g) / g)^(1/4).
    const double r2 = std::sqrt(2.0);
    const double g = kHighpassCutoffGain;
    const double k = warped(cutoff_hz, rate) * std::sqrt(std::sqrt((1 - g) / g));
    const double norm = 1 / (1 + r2 * k + k * k);
    Biquad s;
    s.b0 = norm;
    s.b1 = -2 * norm;
    s.b2 = norm;
    s.a1 = 2 * (k * k - 1) * norm;
    s.a2 = (1 - r2 * k + k * k) * norm;
    return s;
}

void butterworth_bandstop(double centre_hz, double width_hz, int rate, std::vector<Biquad>& out) {
    const double wl = warped(centre_hz - width_hz / 2, rate);
    const double wh = warped(centre_hz + width_hz / 2, rate);
    const double w0 = std::sqrt(wl * wh);
    const double b = wh - wl;
    // The prototype's pole e^(j 3pi/4) (its conjugate gives the conjugate
    // poles): s' = b s / (s^2 + w0^2) turns it into the roots of
    // s^2 - (b / p) s + w0^2 = 0.
    const double h = std::sqrt(0.5);
    const Complex p{-h, h};
    const Complex bp = Complex{b, 0} / p;
    const Complex disc = sqrt_of(bp * bp - Complex{4 * w0 * w0, 0});
    const Complex half{0.5, 0};
    out.push_back(bandstop_section(w0, (bp + disc) * half));
    out.push_back(bandstop_section(w0, (bp - disc) * half));
}

namespace {

// The samples go through the sections a block at a time: each section runs
// over the whole block with its state in registers (a state kept in memory
// would put a store and a load into every step of the recursion), then the
// next section over the same block, still in the cache. Each sample sees
// each section's arithmetic exactly as in a pass of its own.
constexpr std::size_t kCascadeBlock = 512;

template <int kLanes>
void section_run(const Biquad& s, double* state, double* p, std::size_t m, std::ptrdiff_t step) {
    const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    double z1[kLanes], z2[kLanes];
    for (int l = 0; l < kLanes; ++l) z1[l] = state[l], z2[l] = state[kLanes + l];
    for (std::size_t i = 0; i < m; ++i, p += step) {
        #pragma GCC unroll 8
        for (int l = 0; l < kLanes; ++l) {
            const double v = p[l];
            const double y = b0 * v + z1[l];
            z1[l] = b1 * v - a1 * y + z2[l];
            z2[l] = b2 * v - a2 * y;
            p[l] = y;
        }
    }
    for (int l = 0; l < kLanes; ++l) state[l] = z1[l], state[kLanes + l] = z2[l];
}

// The states where constant inputs equal to in[] leave each section.
template <int kLanes>
void steady_states(const std::vector<Biquad>& sections, const double* first, double* state) {
    double in[kLanes];
    for (int l = 0; l < kLanes; ++l) in[l] = first[l];
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const Biquad& s = sections[k];
        const double g = s.dc_gain();
        double* z1 = &state[2 * k * kLanes];
        double* z2 = z1 + kLanes;
        for (int l = 0; l < kLanes; ++l) {
            const double out = g * in[l];
            z2[l] = s.b2 * in[l] - s.a2 * out;
            z1[l] = s.b1 * in[l] - s.a1 * out + z2[l];
            in[l] = out;
        }
    }
}

template <int kLanes>
void cascade_from(const std::vector<Biquad>& sections, double* state, double* x, std::size_t n,
                  bool backward) {
    const std::ptrdiff_t step = backward ? -kLanes : kLanes;
    double* first = backward ? x + (n - 1) * kLanes : x;
    for (std::size_t at = 0; at < n; at += kCascadeBlock) {
        const std::size_t m = n - at < kCascadeBlock ? n - at : kCascadeBlock;
        double* p = first + static_cast<std::ptrdiff_t>(at) * step;
        for (std::size_t k = 0; k < sections.size(); ++k)
            section_run<kLanes>(sections[k], &state[2 * k * kLanes], p, m, step);
    }
}

template <int kLanes>
void cascade(const std::vector<Biquad>& sections, double* x, std::size_t n, bool backward) {
    if (n == 0 || sections.empty()) return;
    std::vector<double> state(2 * sections.size() * kLanes);
    steady_states<kLanes>(sections, backward ? x + (n - 1) * kLanes : x, state.data());
    cascade_from<kLanes>(sections, state.data(), x, n, backward);
}

} // namespace

void run_cascade(const std::vector<Biquad>& sections, double* x, std::size_t n, bool backward) {
    cascade<1>(sections, x, n, backward);
}

void run_cascade_lanes(const std::vector<Biquad>& sections, double* x, std::size_t n,
                       bool backward) {
    // Compiled for the process's code path: the same operations per lane
    // on either, wider vectors on AVX.
    on_code_path([&] { cascade<kCascadeLanes>(sections, x, n, backward); });
}

CascadeLanes::CascadeLanes(const std::vector<Biquad>& sections)
    : sections_(sections), state_(2 * sections.size() * kCascadeLanes, 0.0) {}

void CascadeLanes::start(const double* first) {
    steady_states<kCascadeLanes>(sections_, first, state_.data());
}

void CascadeLanes::run(double* x, std::size_t n) {
    if (n == 0 || sections_.empty()) return;
    on_code_path([&] { cascade_from<kCascadeLanes>(sections_, state_.data(), x, n, false); });
}

} // namespace ecgdsp
