// Whole-record and streaming runs of a diagnostic setting.
#include <algorithm>
#include <cstdint>

#include "dsp/biquad.hpp"
#include "dsp/dot.hpp"
#include "dsp/sample.hpp"
#include "filter/diagnostic_plan.hpp"

namespace ecgdsp {

namespace {

// Channel c of the record at time t, any t: the record itself, and beyond
// its ends its odd reflections about the end samples, repeated (point
// reflections keep a line a line and leave no kink in the slope at the
// ends). The reflections about both ends make the extension grow by
// 2 (x[n-1] - x[0]) every 2 (n - 1) samples.
struct OddExtension {
    const short* first;
    std::size_t stride;
    long long n;
    double x(long long k) const { return first[static_cast<std::size_t>(k) * stride]; }
    double at(long long t) const {
        if (t >= 0 && t < n) return x(t);
        if (n == 1) return x(0);
        const long long m = n - 1, period = 2 * m;
        long long q = t / period, r = t % period;
        if (r < 0) r += period, --q;
        const double v = r <= m ? x(r) : 2 * x(m) - x(period - r);
        return v + 2 * (x(m) - x(0)) * static_cast<double>(q);
    }
    // For the exact integer stages: within 2^16 in magnitude.
    std::int32_t sample_at(long long t) const {
        const double v = at(t);
        return static_cast<std::int32_t>(v < -65536 ? -65536 : v > 65536 ? 65536 : v);
    }
};

void linear_channel(const DiagnosticPlan& plan, OddExtension in, double zero, short* out) {
    LinearChannel ch(plan, zero);
    const long long pad = plan.delay;
    long long t_out = -pad; // the time of the next output
    for (long long t = -pad; t < in.n + pad; ++t) {
        const std::optional<double> y = ch.step(in.sample_at(t));
        if (!y) continue;
        if (t_out >= 0 && t_out < in.n)
            out[static_cast<std::size_t>(t_out) * in.stride] = to_sample(*y);
        ++t_out;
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

void zero_phase_channel(const DiagnosticPlan& plan, long long pad, OddExtension in, double zero,
                        short* out, std::vector<double>& work) {
    const auto total = static_cast<std::size_t>(in.n + 2 * pad);
    work.resize(total);
    for (long long t = -pad; t < in.n + pad; ++t)
        work[static_cast<std::size_t>(t + pad)] = in.at(t) - zero;
    run_cascade(plan.zero_phase, work.data(), total, false);
    run_cascade(plan.zero_phase, work.data(), total, true);
    const int taps = static_cast<int>(plan.lowpass.size());
    const long long half = taps / 2;
    for (long long t = 0; t < in.n; ++t) {
        const double* w = work.data() + static_cast<std::size_t>(t + pad);
        const double y = taps > 0 ? dot(plan.lowpass.data(), w - half, taps) : *w;
        out[static_cast<std::size_t>(t) * in.stride] = to_sample(y + zero);
    }
}

} // namespace

int streaming_delay(const DiagnosticSetting& s, int rate) { return make_plan(s, rate).delay; }

void filter_record(short* ecg, std::size_t frames, int channels, int rate,
                   const DiagnosticSetting& s, const double* zero) {
    const DiagnosticPlan plan = make_plan(s, rate);
    if (frames == 0 || channels <= 0) return;
    const auto stride = static_cast<std::size_t>(channels);
    // The input of a channel is read ahead of its output: filter a copy.
    std::vector<short> copy(frames), result(frames);
    std::vector<double> work;
    const long long pad = s.zero_phase ? zero_phase_pad(s, rate, plan) : 0;
    for (int c = 0; c < channels; ++c) {
        for (std::size_t k = 0; k < frames; ++k)
            copy[k] = ecg[k * stride + static_cast<std::size_t>(c)];
        const OddExtension in{copy.data(), 1, static_cast<long long>(frames)};
        const double z = zero ? zero[c] : 0.0;
        short* out = ecg + c;
        if (s.zero_phase) {
            zero_phase_channel(plan, pad, in, z, out, work);
        } else {
            linear_channel(plan, in, z, result.data());
            for (std::size_t k = 0; k < frames; ++k) out[k * stride] = result[k];
        }
    }
}

struct StreamingFilter::Impl {
    DiagnosticPlan plan;
    std::vector<LinearChannel> channels;
};

StreamingFilter::StreamingFilter(int channels, int rate, const DiagnosticSetting& s,
                                 const double* zero)
    : impl_(new Impl{make_plan(s, rate), {}}) {
    if (channels < 1) throw std::invalid_argument("a stream needs at least one channel");
    for (int c = 0; c < channels; ++c)
        impl_->channels.emplace_back(impl_->plan, zero ? zero[c] : 0.0);
}

StreamingFilter::~StreamingFilter() = default;
StreamingFilter::StreamingFilter(StreamingFilter&&) noexcept = default;
StreamingFilter& StreamingFilter::operator=(StreamingFilter&&) noexcept = default;

int StreamingFilter::delay() const { return impl_->plan.delay; }
int StreamingFilter::channels() const { return static_cast<int>(impl_->channels.size()); }

std::size_t StreamingFilter::push(const short* in, std::size_t frames, std::vector<short>& out) {
    const std::size_t nch = impl_->channels.size();
    std::size_t made = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        bool ready = false;
        for (std::size_t c = 0; c < nch; ++c) {
            const std::optional<double> y = impl_->channels[c].step(in[k * nch + c]);
            if (!y) continue;
            if (c == 0) out.resize(out.size() + nch);
            out[out.size() - nch + c] = to_sample(*y);
            ready = true;
        }
        if (ready) ++made;
    }
    return made;
}

std::size_t StreamingFilter::finish(std::vector<short>& out) {
    const std::size_t nch = impl_->channels.size();
    if (!impl_->channels[0].started()) return 0;
    std::vector<short> last(nch);
    for (std::size_t c = 0; c < nch; ++c) last[c] = static_cast<short>(impl_->channels[c].last());
    std::size_t made = 0;
    for (int k = 0; k < impl_->plan.delay; ++k) made += push(last.data(), 1, out);
    for (LinearChannel& ch : impl_->channels) ch.restart();
    return made;
}

} // namespace ecgdsp
