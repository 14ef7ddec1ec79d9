/*
 * Filters one channel in place, using plain arithmetic only where it is proven to match the
 * checked results. Without a baseline channel just the low-pass runs. Otherwise a local stage
 * takes the channel's state, processes the samples in order, and hands the state back after the
 * last one.
 */
#include "filter/baseline_pass.hpp"

#include "dsp/code_path.hpp"
#include "dsp/sample.hpp"

namespace ecgdsp {

namespace {

template <typename Arithmetic, bool kZeroIsZero = false>
void pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames, BaselineChannel& ch) {
    BaselineStage<Arithmetic, kZeroIsZero> stage(ch.zero, ch.divisor, ch.baseline, ch.delta);
    // The stage's update is a long chain from sample to sample.
    run_samples_or_pass<true>(
        fir, frames, StridedSamples{first, stride}, [&](int k, double y) {
            // The output uses B from before this sample, and the update then takes the truncated
            // value: with B = 2, y = 50.7 gives 10.7, so 10 is both stored and fed back.
            const short s = Arithmetic::sample(stage.output(y));
            first[k * stride] = s;
            stage.update(s);
        });
    ch.baseline = stage.baseline();
    ch.delta = stage.delta();
}

// Stores outputs as samples, one or four at a time.
struct StoreSamples {
    short* first;
    std::ptrdiff_t stride;
    void operator()(int k, double y) const { first[k * stride] = to_sample(y); }
    void operator()(int k, const kernel::v4d& y) const { kernel::store_samples(y, first + k * stride, stride); }
};

void low_pass_only(FirState* fir, short* first, std::ptrdiff_t stride, int frames) {
    run_samples_or_pass(fir, frames, StridedSamples{first, stride}, StoreSamples{first, stride});
}

} // namespace

void baseline_pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames,
                   BaselineChannel* channel) {
    if (channel == nullptr) {
        on_code_path([&] { low_pass_only(fir, first, stride, frames); });
        return;
    }
    BaselineChannel& ch = *channel;
    const double bound = fir ? fir->output_bound(kSampleBound) : kSampleBound;
    // A divisor of 0.5 or a NaN zero level fails this test and takes the checked path. A zero
    // level of -0 passes it and also counts as zero below.
    if (!baseline_is_exact(ch.zero, ch.divisor, ch.baseline, Feedback::kStoredSample, bound))
        on_code_path([&] { pass<CheckedArithmetic>(fir, first, stride, frames, ch); });
    else if (ch.zero == 0)
        on_code_path([&] { pass<PlainArithmetic, true>(fir, first, stride, frames, ch); });
    else
        on_code_path([&] { pass<PlainArithmetic>(fir, first, stride, frames, ch); });
}

} // namespace ecgdsp
