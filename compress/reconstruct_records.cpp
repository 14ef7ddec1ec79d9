// DeCompressEcgPackets: every record's packed "Data" block is rebuilt
// channel by channel from its kept coefficients, the dropped ones taken as
// zero, into a block four times its size.
#include "compress/reconstruct_records.hpp"

#include <algorithm>
#include <cstddef>

#include "compress/channel_transform.hpp"
#include "compress/packed_layout.hpp"
#include "compress/packets.hpp"
#include "compress/record_nodes.hpp"
#include "compress/record_walk.hpp"
#include "dsp/wavelet.hpp"

namespace ecgdsp {

namespace {

void reconstruct_record(RecordNode* node, const char* record_text, void* TP, void* funk,
                       StoreCallback store) {
    // Fails before the block is read when the restored size does not fit.
    const PackedLayout layout = PackedLayout::of_packed(node->DataLen);
    int bytes = 0;
    const Block copy = copy_block(node, &bytes);
    const Block restored(new_block(layout.record_bytes));
    ChannelTransform t(layout);
    for (int c = 0; c < ECGDSP_RECORD_CHANNELS; ++c) {
        send_record_channel_text(TP, funk, record_text, c);
        // The channel's kept values, then zeros for the dropped ones.
        std::fill(t.source.begin(), t.source.end(), short{0});
        if (layout.kept > 0)
            std::copy_n(copy.get() + layout.offset(c, 0), layout.kept, t.source.begin());
        t.state.reconstruct(t.source.data(), t.destination.data());
        insert_channel(restored.get(), layout.samples(), c, t.destination.data());
    }
    t.state.release();  // the wavelet state goes before store, the buffers after it
    store(node, restored.get(), layout.record_bytes);
}

} // namespace

void insert_channel(short* block, int count, int c, const short* src) {
    const int frames = count / ECGDSP_RECORD_CHANNELS;
    for (int k = 0; k < frames; ++k)
        block[static_cast<std::ptrdiff_t>(k) * ECGDSP_RECORD_CHANNELS + c] = src[k];
}

int decompress_ecg_packets(RecordNode* root, void* TP, void* funk, StoreCallback store) {
    return for_each_record(root, "Reconstructing", TP, funk, [&](RecordNode* data, const char* text) {
        reconstruct_record(data, text, TP, funk, store);
    });
}

} // namespace ecgdsp
