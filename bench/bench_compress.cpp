// Record packing and rebuilding throughput, in samples per second (all
// channels counted): one minute of 8 leads at 500 samples/s as six 10-second
// records, marked as filtered so that only the wavelet work is measured.
// The Store callbacks copy each block, as a host does.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"

namespace {

constexpr int kCh = 8, kPps = 500, kSeconds = 10, kRecords = 6;
constexpr int kFrames = kPps * kSeconds;
constexpr int kBytes = kFrames * kCh * 2;

using ecgdsp::host::NodePtr;

std::vector<short> g_copy;                // the host's copy of the last block
std::vector<RecordNode*> g_targets;       // where the round trip stores packed blocks

void ECGDSP_CALL store_copy(RecordNode*, short* data, int bytes) {
    g_copy.assign(data, data + bytes / 2);
    benchmark::DoNotOptimize(g_copy.data());
}

// Store of the round trip: the packed block of record i goes into the Data
// node of record i of the second tree (records are found in order).
std::size_t g_next = 0;
void ECGDSP_CALL store_into_target(RecordNode*, short* data, int bytes) {
    ecgdsp::host::set_data(g_targets[g_next++ % g_targets.size()], data, bytes);
}

NodePtr tree(int bytes, std::vector<RecordNode*>* data_nodes = nullptr) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-3000, 3000);
    std::vector<short> x(static_cast<std::size_t>(bytes / 2));
    NodePtr root = ecgdsp::host::new_node("Root");
    for (int r = 0; r < kRecords; ++r) {
        for (short& s : x) s = static_cast<short>(d(rng));
        RecordNode* rec = ecgdsp::host::add_child(root.get(), ecgdsp::host::new_node("Record"));
        RecordNode* data = ecgdsp::host::add_child(
            rec, ecgdsp::host::new_node("Data", x.data(), bytes, "IntelFilter "));
        if (data_nodes) data_nodes->push_back(data);
    }
    return root;
}

void rate(benchmark::State& state) {
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(kRecords) * kFrames * kCh,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CompressEcgPackets(benchmark::State& state) {
    NodePtr root = tree(kBytes);
    for (auto _ : state) CompressEcgPackets(root.get(), 40, 0.5, kPps, nullptr, nullptr, nullptr, store_copy);
    rate(state);
}
BENCHMARK(BM_CompressEcgPackets);

void BM_DeCompressEcgPackets(benchmark::State& state) {
    NodePtr root = tree(kBytes / 4);
    for (auto _ : state) DeCompressEcgPackets(root.get(), nullptr, nullptr, store_copy);
    rate(state);
}
BENCHMARK(BM_DeCompressEcgPackets);

// Packing then rebuilding, the figure to set beside a wavelet library's
// decomposition plus reconstruction.
void BM_CompressThenDeCompress(benchmark::State& state) {
    NodePtr samples = tree(kBytes);
    g_targets.clear();
    NodePtr packed = tree(kBytes / 4, &g_targets);
    g_next = 0;
    for (auto _ : state) {
        CompressEcgPackets(samples.get(), 40, 0.5, kPps, nullptr, nullptr, nullptr, store_into_target);
        DeCompressEcgPackets(packed.get(), nullptr, nullptr, store_copy);
    }
    rate(state);
}
BENCHMARK(BM_CompressThenDeCompress);

} // namespace
