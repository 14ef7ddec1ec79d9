// FIR throughput: per-sample calls and the block form, in samples per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/fir.hpp"

namespace {

// The fixed seed gives both benchmarks the same whole-number samples on each run.
std::vector<double> noise(std::size_t n) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-3000, 3000);
    std::vector<double> x(n);
    for (double& v : x) v = d(rng);
    return x;
}

// A 40 Hz low-pass at 500 samples/s with the benchmark's tap count.
ecgdsp::FirState low_pass(const benchmark::State& state) {
    const int taps = static_cast<int>(state.range(0));
    std::vector<double> h(static_cast<std::size_t>(taps));
    // The cut-off is given as a fraction of the sample rate: 40 / 500 = 0.08.
    ecgdsp::design_lowpass(40.0 / 500, h.data(), taps, ecgdsp::kWindowHamming, 1);
    ecgdsp::FirState s;
    s.set_up(h.data(), taps, nullptr);
    return s;
}

// Makes one step call per sample over 65536 samples. The outputs are summed and the sum handed to
// DoNotOptimize, so the compiler cannot drop the calls. The filter state runs on between
// iterations.
void BM_FirPerSample(benchmark::State& state) {
    ecgdsp::FirState s = low_pass(state);
    const std::vector<double> x = noise(1 << 16);
    for (auto _ : state) {
        double acc = 0;
        for (double v : x) acc += s.step(v);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(x.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FirPerSample)->Arg(100)->Arg(101);

// Uses the same filter and noise as the per-sample run but passes all 65536 samples in one call,
// so the two rates compare directly. Arguments 100 and 101 cover an even and an odd tap count.
void BM_FirBlock(benchmark::State& state) {
    ecgdsp::FirState s = low_pass(state);
    const std::vector<double> x = noise(1 << 16);
    std::vector<double> y(x.size());
    for (auto _ : state) {
        ecgdsp::fir_block(&s, x.data(), y.data(), static_cast<int>(x.size()));
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(x.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FirBlock)->Arg(100)->Arg(101);

} // namespace
