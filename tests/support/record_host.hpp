// The host of the record-tree tests: builds records, records the progress
// texts and every Store call (with the node's block as it was at the time
// of the call), stores the blocks into their nodes as a host does, and runs
// optional actions inside the callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "support/progress_texts.hpp"

namespace ecgdsp::testing {

using Bytes = std::vector<unsigned char>;

// The node's data block.
inline Bytes bytes_of(const RecordNode* n) {
    const auto* p = static_cast<const unsigned char*>(n->DataBuf);
    return n->DataLen > 0 ? Bytes(p, p + n->DataLen) : Bytes();
}

// Appends a record node holding one "Data" node with the given block and
// attribute text; returns the "Data" node.
inline RecordNode* add_record(RecordNode* root, const void* data, int bytes,
                              const std::string& attr) {
    RecordNode* rec = host::add_child(root, host::new_node("Record"));
    return host::add_child(rec, host::new_node("Data", data, bytes, attr));
}

// Zero levels of the record filter in the tests.
inline double kRecordZero[ECGDSP_RECORD_CHANNELS] = {0, 0, 0, 0, 0, 0, 0, 0};

template <typename Guard>
struct BasicRecordHost {
    struct StoreCall {
        RecordNode* node;
        Bytes block;
        Bytes node_before;
    };
    BasicProgressTexts<Guard> progress;
    std::vector<StoreCall> stores;              // the calls that stored their block
    int store_calls = 0;                        // all calls, failed ones included
    std::function<void(RecordNode*)> on_store;  // before the block is stored; may throw

    // Store has no context argument: it works for the host of the last call.
    static inline BasicRecordHost* current = nullptr;

    static void ECGDSP_CALL store(RecordNode* node, short* data, int bytes) {
        [[maybe_unused]] Guard guard;
        BasicRecordHost* h = current;
        ++h->store_calls;
        if (h->on_store) h->on_store(node);
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        h->stores.push_back({node, Bytes(p, p + bytes), bytes_of(node)});
        host::store_into_node(node, data, bytes);
    }

    const std::vector<std::string>& texts() const { return progress.got; }
    void* tp() { return &progress; }
    void* funk() { return progress.callback(); }

    // The calls with the packer's usual parameters (40 Hz, 0.5 Hz, 500
    // samples per second), the progress going to this host.
    int compress(RecordNode* root, double hp = 0.5) { return compress(root, tp(), funk(), hp); }
    int compress(RecordNode* root, void* TP, void* funk, double hp = 0.5) {
        current = this;
        return CompressEcgPackets(root, 40.0, hp, 500, kRecordZero, TP, funk, &store);
    }
    int decompress(RecordNode* root) { return decompress(root, tp(), funk()); }
    int decompress(RecordNode* root, void* TP, void* funk) {
        current = this;
        return DeCompressEcgPackets(root, TP, funk, &store);
    }
};

using RecordHost = BasicRecordHost<NoGuard>;

} // namespace ecgdsp::testing
