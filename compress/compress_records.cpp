// CompressEcgPackets: every record's "Data" block, filtered once and marked
// "IntelFilter", is decomposed channel by channel; the coarsest quarter of
// each channel's coefficients, small ones zeroed, forms the packed block.
#include "compress/compress_records.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compress/channel_transform.hpp"
#include "compress/packed_layout.hpp"
#include "compress/packets.hpp"
#include "compress/record_nodes.hpp"
#include "compress/record_walk.hpp"
#include "dsp/progress_messages.hpp"
#include "dsp/wavelet.hpp"
#include "filter/fid_all.hpp"

namespace ecgdsp {

namespace {

constexpr char kFilteredToken[] = "IntelFilter";
constexpr int kThresholdDivisor = 20;

// Takes the mark back when the packing of a record that was just marked
// fails: the host keeps the record's unfiltered block, so the record must
// not claim to be filtered (the next packing would skip its filter). The
// characters that the append overwrote in the host's buffer and AttrLen are
// restored; nothing is allocated.
class MarkUndo {
public:
    MarkUndo() = default;
    MarkUndo(const MarkUndo&) = delete;
    MarkUndo& operator=(const MarkUndo&) = delete;
    // Before add_attr: the text's end and the room the token will take.
    void arm(RecordNode* node) {
        node_ = node;
        attr_len_ = node->AttrLen;
        end_ = node->AttrText + std::strlen(node->AttrText);
        std::memcpy(saved_, end_, sizeof saved_);
    }
    void keep() { node_ = nullptr; }
    ~MarkUndo() {
        if (node_ == nullptr) return;
        std::memcpy(end_, saved_, sizeof saved_);
        node_->AttrLen = attr_len_;
    }

private:
    RecordNode* node_ = nullptr;
    int attr_len_ = 0;
    char* end_ = nullptr;
    char saved_[sizeof kFilteredToken + 1] = {};  // the token, one blank, the NUL
};

void compress_record(RecordNode* node, const char* record_text, double lp, double hp, int pps,
                    double* zero, void* TP, void* funk, StoreCallback store) {
    int bytes = 0;
    const Block copy = copy_block(node, &bytes);
    const PackedLayout layout = PackedLayout::of_record(bytes);
    MarkUndo mark;
    if (!has_attr(node, kFilteredToken)) {
        // Only the copy is filtered: the node keeps its block until store.
        fid_all(copy.get(), layout.samples(), ECGDSP_RECORD_CHANNELS, pps, lp, hp,
                ECGDSP_RECORD_FIR_SECONDS, zero, TP, funk);
        mark.arm(node);
        add_attr(node, kFilteredToken);
    }
    const Block packed(new_block(layout.packed_bytes));  // the tail stays zero
    ChannelTransform t(layout);
    for (int c = 0; c < ECGDSP_RECORD_CHANNELS; ++c) {
        send_record_channel_text(TP, funk, record_text, c);
        extract_channel(copy.get(), layout.samples(), c, t.source.data());
        t.state.decompose(t.source.data(), t.destination.data());
        threshold_coeffs(t.destination.data(), layout.kept, kThresholdDivisor);
        place_block(packed.get(), layout, c, t.destination.data());
    }
    send_record_done_text(TP, funk, record_text);
    store(node, packed.get(), layout.packed_bytes);
    mark.keep();
}

} // namespace

void pow2_floor(int* n) {
    int c = 0;
    while (*n > 1) {
        *n /= 2;
        ++c;
    }
    *n = 1 << c;
}

void extract_channel(const short* samples, int count, int c, short* dst) {
    const int frames = count / ECGDSP_RECORD_CHANNELS;
    for (int k = 0; k < frames; ++k)
        dst[k] = samples[static_cast<std::ptrdiff_t>(k) * ECGDSP_RECORD_CHANNELS + c];
}

void threshold_coeffs(short* v, int K, int divisor) {
    if (K < 1) return;  // no mean of no values
    // Magnitudes are at most 32768 and K below 2^31, so every partial sum of
    // the mean's sum is an integer below 2^46: summed as integers (which the
    // compiler may vectorise), it is the same double.
    std::int64_t sum = 0;
    for (int j = 0; j < K; ++j) sum += std::abs(static_cast<int>(v[j]));
    double t = static_cast<double>(sum) / K;
    t = t / divisor;
    for (int j = 0; j < K; ++j)
        if (std::abs(static_cast<int>(v[j])) < t) v[j] = 0;
}

void place_block(short* packed, const PackedLayout& layout, int c, const short* src) {
    for (int j = 0; j < layout.kept; ++j) packed[layout.offset(c, j)] = src[j];
}

int compress_ecg_packets(RecordNode* root, double lp, double hp, int pps, double* zero, void* TP,
                         void* funk, StoreCallback store) {
    return for_each_record(root, "Decomposing", TP, funk, [&](RecordNode* data, const char* text) {
        compress_record(data, text, lp, hp, pps, zero, TP, funk, store);
    });
}

} // namespace ecgdsp
