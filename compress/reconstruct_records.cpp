// DeCompressEcgPackets: every record's packed "Data" block is rebuilt
// channel by channel from its kept coefficients, the dropped ones taken as
// zero, into a block four times its size.
#include "compress/reconstruct_records.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dsp/progress.hpp"
#include "compress/channel_transform.hpp"
#include "compress/compress_records.hpp"
#include "compress/packets.hpp"
#include "compress/record_walk.hpp"
#include "compress/record_tree.hpp"
#include "dsp/wavelet.hpp"

namespace ecgdsp {

namespace {

void ReconstructRecord(RecordNode* node, const char* record_text, void* TP, void* funk,
                       StoreCallback Store) {
    // The restored size must fit the int byte count handed to Store.
    if (node->DataLen > INT_MAX / 4) throw std::length_error("restored record block exceeds 2 GiB");
    short* raw = nullptr;
    int Q = 0;
    CopyData(node, &raw, &Q);                                                    // 1
    const Block copy(raw);
    const Block restored(new_block(4 * Q));                                      // 2
    ChannelTransform t(Q / 4);                                                   // 3, 4, 5
    const int K = (Q / 2) / 8;                                                   // 6
    char text[200];
    for (int c = 0; c < kRecordChannels; ++c) {                                  // 7
        // The record text holds at most 57 characters, so nothing is cut.
        std::snprintf(text, sizeof text, "%.150s%d %%", record_text, c * 100 / kRecordChannels);
        send_progress(TP, funk, text);
        std::fill(t.source.begin(), t.source.end(), short{0});
        if (K > 0)
            std::memcpy(t.source.data(), copy.get() + static_cast<std::ptrdiff_t>(c) * K,
                        sizeof(short) * static_cast<std::size_t>(K));
        nspwWtReconstruct(&t.state, t.source.data(), t.destination.data());
        InsertChannel(restored.get(), 2 * Q, c, t.destination.data());
    }
    nspWtFree(&t.state);                                                         // 8
    Store(node, restored.get(), 4 * Q);                                          // 9
}                                                                                // 10

} // namespace

void InsertChannel(short* block, int count, int c, const short* src) {
    const int frames = count / kRecordChannels;
    for (int k = 0; k < frames; ++k) block[static_cast<std::ptrdiff_t>(k) * kRecordChannels + c] = src[k];
}

int decompress_ecg_packets(RecordNode* Root, void* TP, void* funk, StoreCallback Store) {
    return for_each_record(Root, "Reconstructing", TP, funk, [&](RecordNode* data, const char* text) {
        ReconstructRecord(data, text, TP, funk, Store);
    });
}

} // namespace ecgdsp
