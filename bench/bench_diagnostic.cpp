// The diagnostic filters' throughput, in samples per second (all channels
// counted): 8 leads at 500 samples/s, 60 s, each preset's band; the zero-
// phase form, the linear-phase whole-record form and the stream. Each part
// alone too: the zero-phase notch (IIR sections forward and backward), the
// zero-phase high-pass, the moving-sum notch and high-pass of the linear
// form and the stream; and 10 s records.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_data.hpp"
#include "ecgdsp/diagnostic_filters.hpp"

namespace {

using ecgdsp::bench::kCh;
using ecgdsp::bench::kPps;
using ecgdsp::bench::rate;
using ecgdsp::bench::recording;

ecgdsp::DiagnosticSetting setting(int which) {
    ecgdsp::DiagnosticSetting s;
    switch (which) {
    case 0: s = ecgdsp::preset_setting("diagnostic"); break;     // 0.05-150 Hz
    case 1: s = ecgdsp::preset_setting("monitoring", 50); break; // 0.5-40 Hz, notch
    case 2: s.hp_hz = 0, s.lp_hz = 0, s.notch_hz = 50; break;    // the notch alone
    case 3: s.hp_hz = 0.67, s.lp_hz = 0; break;                  // the high-pass alone
    default: break;
    }
    return s;
}

const char* const kNames[] = {"diagnostic", "monitoring", "notch", "highpass"};

void run_record(benchmark::State& state, int seconds) {
    ecgdsp::DiagnosticSetting s = setting(static_cast<int>(state.range(0)));
    s.zero_phase = state.range(1) != 0;
    state.SetLabel(std::string(kNames[state.range(0)]) + (s.zero_phase ? ", zero phase" : ", linear phase"));
    const std::vector<short> orig = recording(seconds);
    std::vector<short> x;
    const std::vector<double> zero(kCh, 0.0);
    for (auto _ : state) {
        x = orig;
        ecgdsp::filter_record(x.data(), x.size() / kCh, kCh, kPps, s, zero.data());
        benchmark::DoNotOptimize(x.data());
    }
    rate(state, x.size());
}

void BM_DiagnosticRecord(benchmark::State& state) { run_record(state, 60); }
BENCHMARK(BM_DiagnosticRecord)
    ->ArgNames({"setting", "zero_phase"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond);

// A 10 s record (the usual diagnostic 12-lead recording): the zero-phase
// form's padding (3 / cut-off seconds at each end) weighs more here.
void BM_DiagnosticShortRecord(benchmark::State& state) { run_record(state, 10); }
BENCHMARK(BM_DiagnosticShortRecord)
    ->ArgNames({"setting", "zero_phase"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_DiagnosticStream(benchmark::State& state) {
    const ecgdsp::DiagnosticSetting s = setting(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    const std::vector<short> x = recording(60);
    const std::vector<double> zero(kCh, 0.0);
    ecgdsp::StreamingFilter f(kCh, kPps, s, zero.data());
    std::vector<short> out;
    const std::size_t block = 250 * kCh;
    for (auto _ : state) {
        for (std::size_t at = 0; at + block <= x.size(); at += block) {
            out.clear();
            f.push(x.data() + at, 250, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    rate(state, x.size() / block * block);
}
BENCHMARK(BM_DiagnosticStream)->ArgName("setting")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
