// Fuzz target: CompressEcgPackets and DeCompressEcgPackets over arbitrary
// record trees (any depth and names, records without, with one or with
// several "Data" nodes, marked or not), block sizes from 0 to 64 KiB (odd
// ones included), arbitrary bytes taken as sample or packed blocks, and
// arbitrary filter parameters within the caller's limits. Blocks are heap
// arrays of exactly DataLen bytes and Store copies exactly the byte count it
// is given, so the address sanitizer sees any access outside a block.
// Checked: only the library's floating-point errors leave a call; each
// stored record has the size and mark the call gives it and the others keep
// their block and attribute text; progress texts are well formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "compress/record_nodes.hpp"
#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "fuzz_input.hpp"

using namespace ecgdsp;
using ecgdsp::fuzz::any_double;
using ecgdsp::host::NodePtr;

namespace {

constexpr int kMaxBlock = 64 * 1024;

struct Before {
    std::vector<unsigned char> bytes;
    std::string attr;
};

struct Run {
    bool compress = true;
    int records = 0;
    std::map<RecordNode*, Before> before;  // every record's "Data" node
    std::map<RecordNode*, bool> stored;
    int last_record = 0;  // number in the last record text
};
Run* g_run = nullptr;

void ECGDSP_CALL progress(void*, char* text) {
    Run& run = *g_run;
    const std::size_t len = std::strlen(text);
    FUZZ_CHECK(len < 200);
    const char* head = run.compress ? "Decomposing record " : "Reconstructing record ";
    if (std::strncmp(text, "Filtering - ", 12) == 0) {
        FUZZ_CHECK(run.compress);
        return;
    }
    FUZZ_CHECK(std::strncmp(text, head, std::strlen(head)) == 0);
    int i = 0, n = 0;
    FUZZ_CHECK(std::sscanf(text + std::strlen(head), "%d from %d - ", &i, &n) == 2);
    FUZZ_CHECK(n == run.records && i >= 1 && i <= n && i >= run.last_record);
    run.last_record = i;
}

void ECGDSP_CALL store(RecordNode* node, short* data, int bytes) {
    Run& run = *g_run;
    auto it = run.before.find(node);
    FUZZ_CHECK(it != run.before.end());
    FUZZ_CHECK(!run.stored[node]);
    const int old = static_cast<int>(it->second.bytes.size());
    FUZZ_CHECK(bytes == (run.compress ? old / 4 : 4 * old));
    if (run.compress) FUZZ_CHECK(std::strstr(node->AttrText, "IntelFilter") != nullptr);
    host::store_into_node(node, data, bytes);
    run.stored[node] = true;
}

// A byte source for blocks larger than the input: the input's bytes, then
// a generator seeded by them.
struct Filler {
    std::uint32_t state;
    unsigned char next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<unsigned char>(state >> 24);
    }
};

// Bytes of block per input beyond which only small blocks are made, so that
// the large ones (up to 64 KiB) do not slow every run down.
constexpr int kLargeBudget = 64 * 1024;

NodePtr make_node(FuzzedDataProvider& in, Filler& fill, int depth, int& budget) {
    static const char* kNames[] = {"Data", "Data", "Info", "data", "Data ", "DataX", "", "Sub"};
    static const char* kAttrs[] = {"", "IntelFilter ", "xIntelFilterx", "abc", "Intel Filter ",
                                   "IntelFilte"};
    const std::string name = in.PickValueInArray(kNames);
    int bytes = 0;
    const int kind = in.ConsumeIntegralInRange(0, 31);
    if (kind == 0 && budget > 0)
        bytes = in.ConsumeIntegralInRange(0, kMaxBlock);
    else if (kind < 8)
        bytes = in.ConsumeIntegralInRange(0, 80);
    else if (kind < 16)
        bytes = 16 * in.ConsumeIntegralInRange(0, 256);
    else
        bytes = in.ConsumeIntegralInRange(0, 2048);
    budget -= bytes;
    std::vector<unsigned char> data = in.ConsumeBytes<unsigned char>(static_cast<std::size_t>(bytes));
    while (static_cast<int>(data.size()) < bytes) data.push_back(fill.next());
    NodePtr node = host::new_node(name, data.data(), bytes, in.PickValueInArray(kAttrs));
    // Exactly the room the host must keep: the token, one blank, the NUL.
    const std::size_t len = std::strlen(node->AttrText);
    char* tight = static_cast<char*>(std::malloc(len + sizeof "IntelFilter" + 1));
    if (!tight) throw std::bad_alloc();
    std::memcpy(tight, node->AttrText, len + 1);
    std::free(node->AttrText);
    node->AttrText = tight;
    const int children = depth < 4 ? in.ConsumeIntegralInRange(0, 3) : 0;
    for (int c = 0; c < children; ++c) host::add_child(node.get(), make_node(in, fill, depth + 1, budget));
    return node;
}

void check_after(const Run& run) {
    for (const auto& [node, b] : run.before) {
        const auto it = run.stored.find(node);
        const bool stored = it != run.stored.end() && it->second;
        FUZZ_CHECK(node->AttrLen == static_cast<int>(std::strlen(node->AttrText)));
        if (stored) {
            const int old = static_cast<int>(b.bytes.size());
            FUZZ_CHECK(node->DataLen == (run.compress ? old / 4 : 4 * old));
            if (run.compress) {
                // The token once: appended when absent, else the text as it was.
                if (b.attr.find("IntelFilter") == std::string::npos)
                    FUZZ_CHECK(node->AttrText == b.attr + "IntelFilter ");
                else
                    FUZZ_CHECK(node->AttrText == b.attr);
            } else {
                FUZZ_CHECK(node->AttrText == b.attr);
            }
        } else {
            FUZZ_CHECK(node->DataLen == static_cast<int>(b.bytes.size()));
            FUZZ_CHECK(b.bytes.empty() ||
                       std::memcmp(node->DataBuf, b.bytes.data(), b.bytes.size()) == 0);
            FUZZ_CHECK(node->AttrText == b.attr);
        }
    }
}

void run_call(RecordNode* root, bool compress, double lp, double hp, int pps, double* zero,
              bool progress_on) {
    Run run;
    run.compress = compress;
    run.records = root->Children->Count;
    for (int i = 0; i < root->Children->Count; ++i) {
        RecordNode* data = find_node(root->Children->Items[i], "Data");
        if (!data || run.before.count(data)) continue;
        const auto* p = static_cast<const unsigned char*>(data->DataBuf);
        run.before[data] = {std::vector<unsigned char>(p, p + data->DataLen), data->AttrText};
    }
    g_run = &run;
    void* tp = progress_on ? &run : nullptr;
    void* funk = reinterpret_cast<void*>(&progress);
    try {
        const int rc = compress ? CompressEcgPackets(root, lp, hp, pps, zero, tp, funk, store)
                                : DeCompressEcgPackets(root, tp, funk, store);
        FUZZ_CHECK(rc == 1);
        for (const auto& [node, b] : run.before) FUZZ_CHECK(run.stored[node]);
    } catch (const FloatingPointError&) {
        FUZZ_CHECK(compress);  // only the filter computes in floating point
    }
    check_after(run);
    g_run = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int what = in.ConsumeIntegralInRange(0, 2);  // pack, rebuild, pack then rebuild
    double lp = in.ConsumeBool() ? 40.0 : any_double(in);
    double hp = in.ConsumeBool() ? 0.5 : any_double(in);
    // Up to 1024 taps of 0.2 s.
    const int pps = in.ConsumeBool() ? 500 : in.ConsumeIntegralInRange(-5120, 5120);
    double zero[8];
    const bool with_zero = in.ConsumeBool();
    for (double& z : zero) z = in.ConsumeBool() ? 0.0 : any_double(in);
    const bool progress_on = in.ConsumeBool();
    Filler fill{in.ConsumeIntegral<std::uint32_t>()};

    NodePtr root = host::new_node("Root");
    const int records = in.ConsumeIntegralInRange(0, 8);
    int budget = kLargeBudget;
    for (int r = 0; r < records; ++r) host::add_child(root.get(), make_node(in, fill, 1, budget));

    if (what != 1) run_call(root.get(), true, lp, hp, pps, with_zero ? zero : nullptr, progress_on);
    if (what != 0) run_call(root.get(), false, lp, hp, pps, nullptr, progress_on);
    return 0;
}
