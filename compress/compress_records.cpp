// CompressEcgPackets: every record's "Data" block, filtered once and marked
// "IntelFilter", is decomposed channel by channel; the coarsest quarter of
// each channel's coefficients, small ones zeroed, forms the packed block.
#include "compress/compress_records.hpp"

#include "compress/channel_transform.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <vector>

#include "dsp/progress.hpp"
#include "compress/packets.hpp"
#include "compress/record_walk.hpp"
#include "compress/record_tree.hpp"
#include "dsp/wavelet.hpp"
#include "filter/fid_all.hpp"

namespace ecgdsp {

namespace {

constexpr char kFilteredToken[] = "IntelFilter";
constexpr double kRecordFirSeconds = 0.2;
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
    // Before AddAttr: the text's end and the room the token will take.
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

void CompressRecord(RecordNode* node, const char* record_text, double LP, double HP, int PPS,
                    double* Zero, void* TP, void* funk, StoreCallback Store) {
    short* raw = nullptr;
    int B = 0;
    CopyData(node, &raw, &B);                                                    // 1
    const Block copy(raw);
    MarkUndo mark;
    if (!HasAttr(node, kFilteredToken)) {                                        // 2
        fid_all(copy.get(), B / 2, kRecordChannels, PPS, LP, HP, kRecordFirSeconds, Zero, TP,
                funk);
        mark.arm(node);
        AddAttr(node, kFilteredToken);
    }
    const Block packed(new_block(B / 4));                                        // 3 (tail zero)
    ChannelTransform t(B / 16);                                                  // 4, 5, 6
    const int K = ((B / 2) / 8) / 4;                                             // 7
    char text[500];
    for (int c = 0; c < kRecordChannels; ++c) {                                  // 8
        std::snprintf(text, sizeof text, "%s%d %%", record_text, c * 100 / kRecordChannels);
        send_progress(TP, funk, text);
        ExtractChannel(copy.get(), B / 2, c, t.source.data());
        nspwWtDecompose(&t.state, t.source.data(), t.destination.data());
        ThresholdCoeffs(t.destination.data(), K, kThresholdDivisor);
        PlaceBlock(packed.get(), K, c, t.destination.data());
    }
    std::snprintf(text, sizeof text, "%s 100%%", record_text);                    // 9
    send_progress(TP, funk, text);
    Store(node, packed.get(), B / 4);                                            // 10
    mark.keep();
}                                                                                // 11

} // namespace

void Pow2Floor(int* n) {
    int c = 0;
    while (*n > 1) {
        *n /= 2;
        ++c;
    }
    *n = 1 << c;
}

void ExtractChannel(const short* samples, int count, int c, short* dst) {
    const int frames = count / kRecordChannels;
    for (int k = 0; k < frames; ++k) dst[k] = samples[static_cast<std::ptrdiff_t>(k) * kRecordChannels + c];
}

void ThresholdCoeffs(short* v, int K, int divisor) {
    if (K < 1) return;  // no mean of no values
    // Magnitudes are at most 32768, so every partial sum is an exact integer.
    double sum = 0.0;
    for (int j = 0; j < K; ++j) sum += std::abs(static_cast<int>(v[j]));
    double t = sum / K;
    t = t / divisor;
    for (int j = 0; j < K; ++j)
        if (std::abs(static_cast<int>(v[j])) < t) v[j] = 0;
}

void PlaceBlock(short* packed, int K, int c, const short* src) {
    short* block = packed + static_cast<std::ptrdiff_t>(c) * K;
    for (int j = 0; j < K; ++j) block[j] = src[j];
}

int compress_ecg_packets(RecordNode* Root, double LP, double HP, int PPS, double* Zero, void* TP,
                         void* funk, StoreCallback Store) {
    return for_each_record(Root, "Decomposing", TP, funk, [&](RecordNode* data, const char* text) {
        CompressRecord(data, text, LP, HP, PPS, Zero, TP, funk, Store);
    });
}

} // namespace ecgdsp
