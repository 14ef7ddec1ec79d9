// Reading and writing WFDB annotation files, in annotations per second: a
// 24-hour beat-by-beat file of 10 million annotations at 360 Hz (beats
// about 8.6 ms apart would be some 116 beats/s: three annotators' worth of
// labels, with a rhythm change carrying its text every 1000 beats and a
// SKIP every 10000). peak_rss_mb is the process's peak resident memory
// after the run; bytes_per_annotation what the parsed list takes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "records/formats/wfdb_annotations.hpp"

namespace {

constexpr std::size_t kAnnotations = 10000000;

const std::vector<ecgtool::Annotation>& model() {
    static const std::vector<ecgtool::Annotation> list = [] {
        std::vector<ecgtool::Annotation> v(kAnnotations);
        long long sample = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            sample += i % 10000 == 0 ? 5000 : 3 - static_cast<long long>(i % 3);
            v[i].onset = ecgtool::sample_onset(sample, 360);
            v[i].code = i % 1000 == 0 ? 28 : (i % 97 == 0 ? 5 : 1);
            if (i % 1000 == 0) v[i].text = "(N";
        }
        return v;
    }();
    return list;
}

const ecgtool::Bytes& file() {
    static const ecgtool::Bytes b = ecgtool::mit_annotation_bytes(model(), 0, 360, "bench.atr", nullptr);
    return b;
}

double peak_rss_mb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // kB on Linux
}

void BM_ReadAnnotationFile(benchmark::State& state) {
    const ecgtool::Bytes& b = file();
    std::size_t count = 0;
    for (auto _ : state) {
        const auto v = ecgtool::parse_annotation_file(b.data(), b.size(), 360, 0, "bench.atr");
        count = v.size();
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.counters["file_bytes"] = static_cast<double>(b.size());
    state.counters["bytes_per_annotation"] = static_cast<double>(sizeof(ecgtool::Annotation));
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ReadAnnotationFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteAnnotationFile(benchmark::State& state) {
    const auto& v = model();
    for (auto _ : state) {
        const ecgtool::Bytes b = ecgtool::mit_annotation_bytes(v, 0, 360, "bench.atr", nullptr);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_WriteAnnotationFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
