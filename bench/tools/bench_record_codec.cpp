// Coding of packed record blocks for container version 3, in packed bytes
// per second: the six packed blocks of a minute of the synthetic 8-lead ECG
// (500 samples/s, 10-second records), coded at a level and decoded.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "records/formats/record_codec.hpp"
#include "records/model/synth.hpp"

namespace {

constexpr int kCh = 8, kFrames = 5000, kRecords = 6;

// Filled once by keep_block and then shared by both benchmarks, in record order.
std::vector<ecgtool::Bytes> g_packed;

// The length is in bytes, so the pointer is cast to bytes before the end is computed. The block is
// copied into its own entry.
void ECGDSP_CALL keep_block(RecordNode*, short* data, int bytes) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(data);
    g_packed.emplace_back(b, b + bytes);
}

// The first call synthesises and packs the recording; later calls find g_packed filled and return
// at once. Both benchmarks call it ahead of their timed loop, so packing is not measured.
const std::vector<ecgtool::Bytes>& packed_blocks() {
    if (!g_packed.empty()) return g_packed;
    ecgtool::SynthOptions o;
    o.seconds = static_cast<double>(kRecords) * kFrames / o.rate;
    const ecgtool::Recording rec = ecgtool::synth_ecg(o);
    ecgdsp::host::NodePtr root = ecgdsp::host::new_node("Root");
    for (int r = 0; r < kRecords; ++r) {
        RecordNode* record = ecgdsp::host::add_child(root.get(), ecgdsp::host::new_node("Record"));
        // Record r starts 5000 * 8 * r shorts into the interleaved samples and is 80000 bytes
        // long.
        ecgdsp::host::add_child(record, ecgdsp::host::new_node("Data", rec.samples.data() + std::size_t{kFrames} * kCh * r,
                                                             kFrames * kCh * 2));
    }
    double zero[kCh] = {};
    CompressEcgPackets(root.get(), 40, 0.5, o.rate, zero, nullptr, nullptr, keep_block);
    return g_packed;
}

void rate(benchmark::State& state) {
    // A packed block counts as 4 bytes per frame, a quarter of the 16 bytes of eight 16-bit leads:
    // 6 * 5000 * 4 = 120000 bytes per iteration. Encoding and decoding both use this figure,
    // whatever the coded size.
    state.counters["packed bytes/s"] = benchmark::Counter(static_cast<double>(kRecords) * kFrames * 4,
                                                          benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EncodePackedBlocks(benchmark::State& state) {
    const auto& blocks = packed_blocks();
    // One encoder serves all blocks and iterations, so its construction is not timed.
    ecgtool::RecordEncoder encoder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& b : blocks) benchmark::DoNotOptimize(encoder.encode(b.data(), kFrames).size());
    }
    rate(state);
}
BENCHMARK(BM_EncodePackedBlocks)->Arg(1)->Arg(ecgtool::kDefaultCodecLevel)->Arg(9);

void BM_DecodePackedBlocks(benchmark::State& state) {
    const auto& blocks = packed_blocks();
    ecgtool::RecordEncoder encoder;
    std::vector<ecgtool::Bytes> coded;
    // Coding happens before the loop, and each result is kept as its own Bytes while the encoder
    // moves on.
    for (const auto& b : blocks) coded.push_back(encoder.encode(b.data(), kFrames));
    ecgtool::RecordDecoder decoder;
    ecgtool::Bytes out;
    for (auto _ : state) {
        for (const auto& c : coded) {
            // A non-empty result from decode means failure and marks the run as an error. The same
            // output buffer is passed each time.
            if (!decoder.decode(c.data(), c.size(), kFrames, out).empty()) state.SkipWithError("not decoded");
            benchmark::DoNotOptimize(out.data());
        }
    }
    rate(state);
}
BENCHMARK(BM_DecodePackedBlocks);

} // namespace
