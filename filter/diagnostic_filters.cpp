// Whole-record and streaming runs of a diagnostic setting.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "dsp/biquad.hpp"
#include "dsp/dot.hpp"
#include "dsp/sample.hpp"
#include "filter/diagnostic_plan.hpp"

namespace ecgdsp {

namespace {

// Channels first[0], first[1], ... first[lanes - 1] of the record (frames
// stride apart) at time t, any t: the record itself, and beyond its ends
// its odd reflections about the end samples, repeated (point reflections
// keep a line a line and leave no kink in the slope at the ends). The
// reflections about both ends make the extension grow by 2 (x[n-1] - x[0])
// every 2 (n - 1) samples.
struct OddExtension {
    const short* first;
    std::size_t stride;
    long long n;
    int lanes = 1; // at most kCascadeLanes
    double x(long long k, int l) const { return first[static_cast<std::size_t>(k) * stride + static_cast<std::size_t>(l)]; }
    // The values at t = from .. to - 1 into out[(t - from) * out_stride +
    // l], each as f(l, value) (no division per sample).
    template <typename T, typename F>
    void fill(long long from, long long to, T* out, std::size_t out_stride, F f) const {
        auto row = [&](long long t) { return out + static_cast<std::size_t>(t - from) * out_stride; };
        for (long long t = std::max(from, 0LL); t < std::min(to, n); ++t) {
            T* o = row(t);
            for (int l = 0; l < lanes; ++l) o[l] = f(l, x(t, l));
        }
        if (n == 1) {
            for (long long t = from; t < to; ++t)
                if (t != 0)
                    for (int l = 0; l < lanes; ++l) row(t)[l] = f(l, x(0, l));
            return;
        }
        // t = q period + r, 0 <= r < period: the reflection of r, and
        // 2 (x[n-1] - x[0]) per period.
        const long long m = n - 1, period = 2 * m;
        double step[kCascadeLanes], twice_last[kCascadeLanes];
        for (int l = 0; l < lanes; ++l) step[l] = 2 * (x(m, l) - x(0, l)), twice_last[l] = 2 * x(m, l);
        auto run = [&](long long t, long long end) {
            long long q = t / period, r = t % period;
            if (r < 0) r += period, --q;
            for (; t < end; ++t) {
                T* o = row(t);
                for (int l = 0; l < lanes; ++l)
                    o[l] = f(l, (r <= m ? x(r, l) : twice_last[l] - x(period - r, l)) + step[l] * static_cast<double>(q));
                if (++r == period) r = 0, ++q;
            }
        };
        run(from, std::min(to, 0LL));
        run(std::max(from, n), to);
    }
    // The values at t = -pad .. n - 1 + pad into out[(t + pad) * out_stride + l].
    template <typename T, typename F>
    void fill(long long pad, T* out, std::size_t out_stride, F f) const {
        fill(-pad, n + pad, out, out_stride, f);
    }
};

// The linear-phase form over a group of channels: what the stream gives
// (one LinearGroup fed the extended channels), the outputs before the
// first frame's not formed.
void linear_group(const DiagnosticPlan& plan, const OddExtension& in, const double* zero, short* out) {
    const long long pad = plan.delay, n = in.n;
    const auto lanes = static_cast<std::size_t>(in.lanes);
    // For the exact integer stages: within 2^16 in magnitude.
    std::vector<std::int32_t> ext(static_cast<std::size_t>(n + 2 * pad) * lanes);
    in.fill(pad, ext.data(), lanes, [](int, double v) {
        return static_cast<std::int32_t>(v < -65536 ? -65536 : v > 65536 ? 65536 : v);
    });
    LinearGroup group(plan, in.lanes, zero);
    // The output for time t is the group's for input frame t + 2 pad.
    constexpr std::size_t kChunk = 2048;
    for (long long k = 0; k < 2 * pad; k += static_cast<long long>(kChunk))
        group.run(ext.data() + static_cast<std::size_t>(k) * lanes,
                  static_cast<std::size_t>(std::min<long long>(static_cast<long long>(kChunk), 2 * pad - k)), nullptr);
    std::vector<double> y(kChunk * lanes);
    for (long long t = 0; t < n; t += static_cast<long long>(kChunk)) {
        const auto m = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(kChunk), n - t));
        group.run(ext.data() + static_cast<std::size_t>(2 * pad + t) * lanes, m, y.data());
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t l = 0; l < lanes; ++l)
                out[(static_cast<std::size_t>(t) + i) * in.stride + l] = to_sample(y[i * lanes + l]);
    }
}

// Padding of the zero-phase form: the high-pass's and the notch's settling
// (three time constants of the high-pass, 3 s for the notch) and the
// low-pass's half length.
long long zero_phase_pad(const DiagnosticSetting& s, int rate, const DiagnosticPlan& plan) {
    double seconds = 0;
    if (s.hp_hz > 0) seconds = 3 / s.hp_hz;
    if (s.notch_hz > 0) seconds = std::max(seconds, 3.0);
    return static_cast<long long>(seconds * rate) +
           static_cast<long long>(plan.lowpass.size() / 2) + kDotLanes;
}

static_assert(kCascadeLanes == kNotchLanes, "the low-pass reads the zero-phase lanes as they are");

// Channels in.first[0 .. in.lanes) (in.lanes <= kCascadeLanes) of the
// zero-phase form, into out (frames stride apart, written only after every
// input of the group is read): the sections run forward over the extended
// channels side by side, and backward as far down as the low-pass reads,
// then each channel's low-pass.
void zero_phase_group(const DiagnosticPlan& plan, long long pad, const OddExtension& in,
                      const double* zero, short* out) {
    const long long n = in.n;
    const std::size_t stride = in.stride;
    const int taps = static_cast<int>(plan.lowpass.size());
    const std::vector<double> h = padded_window(plan.lowpass);
    const int window = static_cast<int>(h.size());
    const long long back = taps == 0 ? 0 : taps / 2 + (window - taps); // from a sample to its window's start
    auto value = [zero](int l, double v) { return v - zero[l]; };
    // The forward pass over t = -pad .. -back - 1 leaves only its state:
    // run a piece at a time through a small buffer.
    CascadeLanes forward(plan.zero_phase);
    {
        constexpr long long kPiece = 1024;
        std::vector<double> piece(static_cast<std::size_t>(kPiece) * kCascadeLanes, 0.0);
        for (long long t = -pad; t < -back; t += kPiece) {
            const long long to = std::min(t + kPiece, -back);
            in.fill(t, to, piece.data(), kCascadeLanes, value);
            if (t == -pad) forward.start(piece.data());
            forward.run(piece.data(), static_cast<std::size_t>(to - t));
        }
    }
    // The rest, t = -back .. n + pad - 1, kept: forward on, then backward
    // down to what the low-pass reads. Every element is written by the
    // extension or, for lanes without a channel, set to zero here.
    const auto total = static_cast<std::size_t>(n + pad + back);
    std::unique_ptr<double[]> work(new double[total * kCascadeLanes]);
    if (in.lanes < kCascadeLanes)
        for (std::size_t i = 0; i < total; ++i)
            for (int l = in.lanes; l < kCascadeLanes; ++l) work[i * kCascadeLanes + static_cast<std::size_t>(l)] = 0.0;
    in.fill(-back, n + pad, work.get(), kCascadeLanes, value);
    if (pad == back) forward.start(work.get());
    forward.run(work.get(), total);
    run_cascade_lanes(plan.zero_phase, work.get(), total, true);
    const double* w0 = work.get() + static_cast<std::size_t>(back) * kCascadeLanes;
    if (taps == 0) {
        for (long long t = 0; t < n; ++t) {
            const double* w = w0 + static_cast<std::size_t>(t) * kCascadeLanes;
            short* o = out + static_cast<std::size_t>(t) * stride;
            for (int l = 0; l < in.lanes; ++l) o[l] = to_sample(w[l] + zero[l]);
        }
        return;
    }
    // Output t's window starts at frame t of work (time t - back).
    const auto lanes = static_cast<std::size_t>(in.lanes);
    lowpass_frames(h.data(), window, window - taps, work.get(), n,
                   [&](long long t, int lane, const kernel::v4d& y) {
                       short* o = out + static_cast<std::size_t>(t) * stride;
                       for (std::size_t q = 0; q < 4 && lane + q < lanes; ++q)
                           o[lane + q] = to_sample(y[q] + zero[lane + q]);
                   });
}

} // namespace

int streaming_delay(const DiagnosticSetting& s, int rate) { return make_plan(linear_phase(s), rate).delay; }

void filter_record(short* ecg, std::size_t frames, int channels, int rate,
                   const DiagnosticSetting& s, const double* zero) {
    const DiagnosticPlan plan = make_plan(s, rate);
    if (frames == 0 || channels <= 0) return;
    const auto stride = static_cast<std::size_t>(channels);
    // A group's input is read whole before its output is written.
    const long long pad = s.zero_phase ? zero_phase_pad(s, rate, plan) : 0;
    for (int c = 0; c < channels; c += kCascadeLanes) {
        double z[kCascadeLanes];
        const OddExtension in{ecg + c, stride, static_cast<long long>(frames), std::min(kCascadeLanes, channels - c)};
        for (int l = 0; l < in.lanes; ++l) z[l] = zero ? zero[c + l] : 0.0;
        if (s.zero_phase) zero_phase_group(plan, pad, in, z, ecg + c);
        else linear_group(plan, in, z, ecg + c);
    }
}

struct StreamingFilter::Impl {
    DiagnosticPlan plan;
    int channels;
    std::vector<LinearGroup> groups; // channels 8 g .. 8 g + 7
    std::vector<std::int32_t> in;    // a block of one group
    std::vector<double> y;
};

StreamingFilter::StreamingFilter(int channels, int rate, const DiagnosticSetting& s,
                                 const double* zero)
    : impl_(new Impl{make_plan(linear_phase(s), rate), channels, {}, {}, {}}) {
    if (channels < 1) throw std::invalid_argument("a stream needs at least one channel");
    for (int c = 0; c < channels; c += kNotchLanes)
        impl_->groups.emplace_back(impl_->plan, std::min(kNotchLanes, channels - c), zero ? zero + c : nullptr);
}

StreamingFilter::~StreamingFilter() = default;
StreamingFilter::StreamingFilter(StreamingFilter&&) noexcept = default;
StreamingFilter& StreamingFilter::operator=(StreamingFilter&&) noexcept = default;

int StreamingFilter::delay() const { return impl_->plan.delay; }
int StreamingFilter::channels() const { return impl_->channels; }

std::size_t StreamingFilter::push(const short* in, std::size_t frames, std::vector<short>& out) {
    const auto nch = static_cast<std::size_t>(impl_->channels);
    constexpr std::size_t kChunk = 1024;
    std::size_t made = 0;
    for (std::size_t at = 0; at < frames; at += kChunk) {
        const std::size_t m = std::min(kChunk, frames - at);
        // The first output of the stream is for its frame delay().
        const long long wait = impl_->plan.delay - impl_->groups[0].steps();
        const std::size_t skip =
            wait <= 0 ? 0 : static_cast<std::size_t>(std::min<long long>(wait, static_cast<long long>(m)));
        const std::size_t base = out.size();
        out.resize(base + (m - skip) * nch);
        std::size_t first = 0;
        for (LinearGroup& g : impl_->groups) {
            const auto lanes = static_cast<std::size_t>(g.channels());
            impl_->in.resize(m * lanes);
            impl_->y.resize(m * lanes);
            for (std::size_t k = 0; k < m; ++k)
                for (std::size_t l = 0; l < lanes; ++l) impl_->in[k * lanes + l] = in[(at + k) * nch + first + l];
            g.run(impl_->in.data(), m, skip == m ? nullptr : impl_->y.data());
            for (std::size_t k = skip; k < m; ++k)
                for (std::size_t l = 0; l < lanes; ++l)
                    out[base + (k - skip) * nch + first + l] = to_sample(impl_->y[k * lanes + l]);
            first += lanes;
        }
        made += m - skip;
    }
    return made;
}

std::size_t StreamingFilter::finish(std::vector<short>& out) {
    const auto nch = static_cast<std::size_t>(impl_->channels);
    if (!impl_->groups[0].started()) return 0;
    const auto d = static_cast<std::size_t>(impl_->plan.delay);
    std::vector<short> tail(d * nch);
    std::size_t first = 0;
    for (const LinearGroup& g : impl_->groups) {
        for (std::size_t k = 0; k < d; ++k)
            for (std::size_t l = 0; l < g.last().size(); ++l)
                tail[k * nch + first + l] = static_cast<short>(g.last()[l]);
        first += g.last().size();
    }
    const std::size_t made = push(tail.data(), d, out);
    for (LinearGroup& g : impl_->groups) g.restart();
    return made;
}

} // namespace ecgdsp
