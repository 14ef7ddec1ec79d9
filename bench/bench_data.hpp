// What the benchmarks share: a recording of 8 leads at 500 samples/s and
// the samples/s counter.
#pragma once

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace ecgdsp::bench {

constexpr int kCh = 8, kPps = 500;

// seconds of kCh leads of uniform noise in -3000 .. 3000, always the same.
inline std::vector<short> recording(int seconds) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-3000, 3000);
    std::vector<short> x(static_cast<std::size_t>(seconds) * kPps * kCh);
    for (short& s : x) s = static_cast<short>(d(rng));
    return x;
}

// The benchmark's rate in samples per second, samples per iteration.
inline void rate(benchmark::State& state, std::size_t samples) {
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace ecgdsp::bench
