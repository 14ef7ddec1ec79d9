// Whole-record and streaming filtering throughput, in samples per second
// (all channels counted): 8 leads at 500 samples/s, 0.2 s FIR at 40 Hz.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_data.hpp"
#include "ecgdsp/ecgdsp.h"

namespace {

using ecgdsp::bench::kCh;
using ecgdsp::bench::kPps;
using ecgdsp::bench::rate;
using ecgdsp::bench::recording;

// Argument 0 passes a null pointer for the baseline and 1 passes eight zeros, so the two runs time
// FIdAll with and without that array. The input is 60 * 500 * 8 = 240000 shorts.
void BM_FIdAll(benchmark::State& state) {
    const bool baseline = state.range(0) != 0;
    const std::vector<short> orig = recording(60);
    std::vector<short> x = orig;
    std::vector<double> zero(kCh, 0.0);
    for (auto _ : state) {
        FIdAll(x.data(), static_cast<int>(x.size()), kCh, kPps, 40, 0.5, 0.2,
               baseline ? zero.data() : nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(x.data());
    }
    rate(state, x.size());
}
BENCHMARK(BM_FIdAll)->ArgName("baseline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SetData(benchmark::State& state) {
    const int block_frames = static_cast<int>(state.range(0));
    const std::vector<short> x = recording(60);
    std::vector<double> zero(kCh, 0.0);
    // Ten seconds, 500 * 8 * 10 = 40000 shorts. Both buffers have the same size because SetData
    // gets a single capacity for the two.
    std::vector<short> raw(kPps * kCh * 10), filt(raw.size());
    short* rp = raw.data();
    short* fp = filt.data();
    int filled = 0, pos = 0, total = 0;
    const int block = block_frames * kCh;
    SetUpFilters(40, 0.5, kPps, 0.2, kCh, zero.data(), 1);
    // 1600 shorts, or 200 frames, go in before timing starts. The positions and counts it leaves
    // carry on into the loop and from one iteration to the next.
    SetData(800 * 2, 1, 1, const_cast<short*>(x.data()), &rp, &fp, &filled, &pos, &total,
            static_cast<int>(raw.size()));  // priming
    for (auto _ : state) {
        // Only whole blocks are fed: 40 frames make 320 shorts, so 240000 shorts take 750 calls
        // with nothing left over. The rate below rounds down the same way.
        for (std::size_t at = 0; at + block <= x.size(); at += block)
            SetData(block, 1, 1, const_cast<short*>(x.data() + at), &rp, &fp, &filled, &pos, &total,
                    static_cast<int>(raw.size()));
        benchmark::DoNotOptimize(filt.data());
    }
    rate(state, x.size() / block * block);
}
BENCHMARK(BM_SetData)->ArgName("frames")->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace
