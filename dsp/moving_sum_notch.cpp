#include "dsp/moving_sum_notch.hpp"

#include <cmath>
#include <cstring>

#include "dsp/code_path.hpp"
#include "dsp/det_math.hpp"
#include "dsp/dot_kernel.hpp"

namespace ecgdsp {

namespace {

int gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

} // namespace

NotchDesign moving_sum_notch_design(int mains_hz, int harmonics, int rate) {
    NotchDesign d;
    const int count = static_cast<int>(rate * kNotchBoxSeconds);
    const int length = count < 1 ? 1 : (count | 1);
    // The sums of three stages reach 2^17 L^3 times the input's scale
    // (inputs within 2^17 in magnitude); with the steps' differences,
    // 2^18 L^3 2^shift must stay within 2^53.
    const double cube = static_cast<double>(length) * length * length;
    int shift = 8;
    while (shift >= 0 && std::ldexp(cube, 18 + shift) > std::ldexp(1.0, 53)) --shift;
    if (shift < 0) return d;
    d.length = length;
    d.period = rate / gcd(rate, mains_hz);
    d.shift = shift;
    d.coef.assign(static_cast<std::size_t>(d.period), 0.0);
    const double norm = 2 / (cube * std::ldexp(1.0, shift));
    for (int j = 0; j < d.period; ++j) {
        double c = 0;
        for (int k = 1; k <= harmonics && k * mains_hz + 2 < rate / 2.0; ++k)
            c += cos_pi(2.0 * (static_cast<long long>(k) * mains_hz * j % rate) / rate);
        d.coef[static_cast<std::size_t>(j)] = c * norm;
    }
    return d;
}

MovingSumNotch::MovingSumNotch(const NotchDesign& d)
    : length_(d.length), period_(d.period), delay_(d.delay()),
      scale_(std::ldexp(1.0, d.shift)), bound_(std::ldexp(1.0, 17 + d.shift)), coef_(d.coef),
      line_(3 * static_cast<std::size_t>(d.length) * kNotchLanes, 0.0),
      raw_(static_cast<std::size_t>(delay_ > 0 ? delay_ : 1) * kNotchLanes, 0.0),
      sums_(3 * static_cast<std::size_t>(d.period) * kNotchLanes, 0.0) {
    off1_ = length_ % period_;
    off2_ = 2 * length_ % period_;
    off3_ = 3 * length_ % period_;
    offd_ = delay_ % period_;
}

void MovingSumNotch::start(const double* first) {
    sums_.assign(sums_.size(), 0.0);
    line_.assign(line_.size(), 0.0);
    at_ = raw_at_ = phase_ = 0;
    // From a history of zeros, where every sum is zero, 3L frames of first
    // fill every window.
    for (int k = 0; k < 3 * length_; ++k) sums(first);
    for (std::size_t i = 0; i < raw_.size(); ++i) raw_[i] = first[i % kNotchLanes];
}

namespace {
constexpr std::size_t kL = kNotchLanes;
static_assert(kNotchLanes == 8, "two vectors of four a frame");
} // namespace

// 256-bit vectors pass between inlined helpers only.
#pragma GCC diagnostic ignored "-Wpsabi"

inline void MovingSumNotch::sums(const double* u) {
    using kernel::load;
    using kernel::v4d;
    auto store = [](double* p, const v4d& x) { std::memcpy(p, &x, sizeof x); };
    // Rounded to whole units of 2^-shift: clamped, then to the nearest by
    // the addition and subtraction of 1.5 2^52 (exact for magnitudes below
    // 2^51, ties to even); a NaN counts as 0.
    double v[kL];
    const v4d hi = v4d{0, 0, 0, 0} + bound_, lo = -hi, magic = v4d{0, 0, 0, 0} + 6755399441055744.0;
    for (std::size_t h = 0; h < kL; h += 4) {
        v4d r = load(u + h) * scale_;
        r = r < lo ? lo : r;
        r = r > hi ? hi : r;
        r = r == r ? r : v4d{0, 0, 0, 0};
        store(v + h, (r + magic) - magic);
    }
    // The inputs L, 2L and 3L frames back (the ring holds the last 3L, the
    // slot at at_ the oldest), and their phases.
    const int n3 = 3 * length_;
    auto back = [&](int k) {
        const int i = at_ - k;
        return line_.data() + static_cast<std::size_t>(i < 0 ? i + n3 : i) * kL;
    };
    const double* v1 = back(length_);
    const double* v2 = back(2 * length_);
    double* v3 = line_.data() + static_cast<std::size_t>(at_) * kL;
    auto ph = [&](int off) {
        const int p = phase_ + off;
        return static_cast<std::size_t>(p >= period_ ? p - period_ : p) * kL;
    };
    // The three moving sums of the phase-split input as a comb, (1 -
    // z^-L)^3, then three running sums: the comb's output goes into the
    // first running sum's four phases p0 .. p3 alone.
    const auto q = static_cast<std::size_t>(period_);
    double* g = sums_.data();
    double* f = g + q * kL;
    double* s3 = f + q * kL;
    const std::size_t p0 = ph(0), p1 = ph(off1_), p2 = ph(off2_), p3 = ph(off3_);
    for (std::size_t l = 0; l < kL; ++l) {
        g[p0 + l] += v[l];
        g[p1 + l] -= 3 * v1[l];
        g[p2 + l] += 3 * v2[l];
        g[p3 + l] -= v3[l];
    }
    for (std::size_t l = 0; l < kL; ++l) v3[l] = v[l];
    if (++at_ == n3) at_ = 0;
    for (std::size_t i = 0; i < q * kL; i += 4) {
        const v4d fi = load(f + i) + load(g + i);
        store(f + i, fi);
        store(s3 + i, load(s3 + i) + fi);
    }
    // The next input's phase: (-(n + 1)) mod q.
    phase_ = phase_ == 0 ? period_ - 1 : phase_ - 1;
}

inline void MovingSumNotch::output(const double* u, double* y) {
    // The band-passes: the sum over j of coef[j] S3[(j + b) mod q], b = (D
    // - n) mod q, the even j in order and the odd j in order, then the two
    // added (the same whatever the phase, so that a shifted input gives the
    // shifted output bit for bit). phase_ is now the next input's: the
    // newest one's is phase_ + 1.
    const auto q = static_cast<std::size_t>(period_);
    auto b = static_cast<std::size_t>(phase_ + 1 + offd_);
    while (b >= q) b -= q;
    const double* s3 = sums_.data() + 2 * q * kL;
    using kernel::load;
    using kernel::v4d;
    v4d acc[2][2] = {};
    for (std::size_t j = 0; j < q; ++j) {
        const std::size_t r = j + b < q ? j + b : j + b - q;
        const v4d c = v4d{0, 0, 0, 0} + coef_[j];
        acc[j & 1][0] += c * load(s3 + r * kL);
        acc[j & 1][1] += c * load(s3 + r * kL + 4);
    }
    double bp[kL];
    const v4d lo = acc[0][0] + acc[1][0], hi = acc[0][1] + acc[1][1];
    std::memcpy(bp, &lo, sizeof lo);
    std::memcpy(bp + 4, &hi, sizeof hi);
    double* slot = raw_.data() + static_cast<std::size_t>(raw_at_) * kL;
    for (std::size_t l = 0; l < kL; ++l) {
        const double delayed = delay_ > 0 ? slot[l] : u[l];
        slot[l] = u[l];
        y[l] = delayed - bp[l];
    }
    if (++raw_at_ == static_cast<int>(raw_.size() / kL)) raw_at_ = 0;
}

void MovingSumNotch::run(double* x, std::size_t m) {
    on_code_path([&] {
        for (std::size_t i = 0; i < m; ++i) {
            double* f = x + i * kL;
            sums(f);
            output(f, f);
        }
    });
}

} // namespace ecgdsp
