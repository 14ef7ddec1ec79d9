#include "filter/baseline_pass.hpp"

#include "dsp/code_path.hpp"
#include "dsp/sample.hpp"

namespace ecgdsp {

namespace {

template <typename Arithmetic>
void pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames,
          const BaselineState& state) {
    const BaselineStage<Arithmetic> stage{state};
    run_or_pass(
        fir, frames, [&](int k) { return static_cast<double>(first[k * stride]); },
        [&](int k, double y) {
            const short s = to_sample(stage.output(y));
            first[k * stride] = s;
            stage.update(s);
        });
}

void low_pass_only(FirState* fir, short* first, std::ptrdiff_t stride, int frames) {
    run_or_pass(
        fir, frames, [&](int k) { return static_cast<double>(first[k * stride]); },
        [&](int k, double y) { first[k * stride] = to_sample(y); });
}

} // namespace

void baseline_pass(FirState* fir, short* first, std::ptrdiff_t stride, int frames,
                   const BaselineState* stage) {
    if (stage == nullptr) {
        on_code_path([&] { low_pass_only(fir, first, stride, frames); });
        return;
    }
    const double bound = fir ? fir->output_bound(32768.0) : 32768.0;
    if (!baseline_is_exact(*stage, Feedback::kStoredSample, bound)) {
        on_code_path([&] { pass<CheckedArithmetic>(fir, first, stride, frames, *stage); });
        return;
    }
    // The estimate in locals, so that it stays in registers.
    double baseline = *stage->baseline, delta = *stage->delta;
    const BaselineState local{stage->zero, stage->divisor, &baseline, &delta};
    on_code_path([&] { pass<PlainArithmetic>(fir, first, stride, frames, local); });
    *stage->baseline = baseline;
    *stage->delta = delta;
}

} // namespace ecgdsp
