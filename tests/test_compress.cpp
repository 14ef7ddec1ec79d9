/*
 * Checks the packing and rebuilding of record trees, from the helper functions up to whole trees.
 * The small tests fix the sizes, the threshold and the moves between interleaved frames and
 * channel blocks. The tree tests run a RecordHost, whose Store callback puts each result into its
 * node, and then compare blocks, attribute text and progress texts. Expected blocks come from
 * constant signals, whose coefficients are known, or from calling the filter and WtState directly.
 * Each compress or decompress call makes its host the current one, so hosts may take turns but not
 * run at once.
 */
#include <gtest/gtest.h>

#include "support/signals.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compress/compress_records.hpp"
#include "compress/packed_layout.hpp"
#include "compress/reconstruct_records.hpp"
#include "dsp/wavelet.hpp"
#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "support/record_host.hpp"

using namespace ecgdsp;
using host::add_child;
using host::new_node;
using host::NodePtr;
using ecgdsp::testing::add_record;
using ecgdsp::testing::Bytes;
using ecgdsp::testing::bytes_of;
using ecgdsp::testing::RecordHost;

namespace {

// The block as 16-bit samples; an odd last byte is dropped. The empty case skips memcpy, whose
// pointers must be valid even for a size of zero.
std::vector<short> shorts_of(const RecordNode* n) {
    std::vector<short> v(static_cast<std::size_t>(n->DataLen / 2));
    if (!v.empty()) std::memcpy(v.data(), n->DataBuf, v.size() * 2);
    return v;
}

using ecgdsp::testing::noise;

// The percentages are c * 100 / 8 for channels 0 to 7, cut to whole numbers: channel 3 gives 37.
// The spacing is part of the check: a prefix ending in "- " gives "- 12 %" but "-  100%" with two
// spaces. Packing sends the final text, rebuilding does not.
std::vector<std::string> record_texts(const std::string& prefix, bool final_text) {
    std::vector<std::string> t;
    for (int p : {0, 12, 25, 37, 50, 62, 75, 87}) t.push_back(prefix + std::to_string(p) + " %");
    if (final_text) t.push_back(prefix + " 100%");
    return t;
}

// Coefficients in the coarsest band of L samples after four levels.
int coarsest(int L) {
    int n = L;
    // An odd length rounds up, and a band of one sample is not split further: 1000 gives 500, 250,
    // 125, 63, while 5 gives 3, 2, 1 and stops after three levels.
    for (int l = 0; l < 4 && n >= 2; ++l) n = (n + 1) / 2;
    return n;
}

} // namespace

// Zero and negative numbers give 1, and the largest int gives 2^30, the highest power of two an
// int can hold.
TEST(pow2_floor, LargestPowerOfTwoNotAbove) {
    const int cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {63, 32},
                            {64, 64}, {100, 64}, {5, 4}, {2147483647, 1073741824}};
    for (const auto& c : cases) {
        int n = c[0];
        pow2_floor(&n);
        EXPECT_EQ(n, c[1]) << c[0];
    }
}

// Sizes of packing a block of B bytes and of rebuilding a packed block of
// Q bytes: frames L, kept values K, packed and record bytes.
TEST(PackedLayout, SizesOfPackingAndRebuilding) {
    // A frame is 16 bytes (8 channels of 2), and K is a quarter of the whole frames. So 63 bytes
    // give 3 frames and K = 0, yet the packed size is still 63 / 4 = 15. Rounding is not undone:
    // 1030 bytes pack to 257, which rebuild to 1028.
    const struct {
        bool packing;
        int bytes, record, packed, L, K;
    } cases[] = {
        {true, 1024, 1024, 256, 64, 16}, {true, 1600, 1600, 400, 100, 25},
        {true, 80, 80, 20, 5, 1},        {true, 63, 63, 15, 3, 0},
        {true, 0, 0, 0, 0, 0},           {true, 1030, 1030, 257, 64, 16},
        {false, 256, 1024, 256, 64, 16}, {false, 20, 80, 20, 5, 1},
        {false, 0, 0, 0, 0, 0},          {false, 257, 1028, 257, 64, 16},
        {false, 7, 28, 7, 1, 0},         {false, 2147483647 / 4, 2147483644, 536870911, 134217727, 33554431},
    };
    for (const auto& c : cases) {
        const PackedLayout l = c.packing ? PackedLayout::of_record(c.bytes) : PackedLayout::of_packed(c.bytes);
        EXPECT_EQ(l.record_bytes, c.record) << c.bytes;
        EXPECT_EQ(l.packed_bytes, c.packed) << c.bytes;
        EXPECT_EQ(l.frames, c.L) << c.bytes;
        EXPECT_EQ(l.kept, c.K) << c.bytes;
        EXPECT_EQ(l.samples(), c.record / 2) << c.bytes;
        // Channel blocks lie one after another, K values each: with K = 16, coefficient 2 of
        // channel 3 is at 3 * 16 + 2 = 50.
        EXPECT_EQ(l.offset(3, 2), 3 * c.K + 2) << c.bytes;
    }
    // One byte more than the last case above: 4 * 536870912 is 2147483648, just past the largest
    // int.
    EXPECT_THROW(PackedLayout::of_packed(2147483647 / 4 + 1), std::length_error);
}

TEST(threshold_coeffs, ZeroesMagnitudesBelowATwentiethOfTheMean) {
    const struct {
        std::vector<short> in, out;
    } cases[] = {
        {{1000, 12, -13, 14}, {1000, 0, -13, 14}},  // T = 1039/4/20, between 12 and 13
        {{39, 1}, {39, 1}},                         // T = 1.0 exactly: equal survives
        {{0, 0, 0}, {0, 0, 0}},
        {{-32768, 800}, {-32768, 0}},               // |-32768| counts as 32768: T = 839.2
        {{-32768, -32768, 900, -800}, {-32768, -32768, 900, 0}},  // T = 67236/4/20 = 840.45
        {{7}, {7}},
    };
    for (const auto& c : cases) {
        std::vector<short> v = c.in;
        v.push_back(5);  // beyond K: never examined
        threshold_coeffs(v.data(), static_cast<int>(c.in.size()), 20);
        std::vector<short> want = c.out;
        want.push_back(5);
        EXPECT_EQ(v, want);
    }
    short none[1] = {3};
    threshold_coeffs(none, 0, 20);  // K = 0: no mean, nothing changes
    EXPECT_EQ(none[0], 3);
}

TEST(ChannelBlocks, ExtractPlaceAndInsertAreMirrors) {
    const std::vector<short> block = noise(8 * 7 + 3, 4);  // 7 frames and a partial one
    // The fill values -1, -2 and, below, -9 show where a helper wrote: what must stay untouched is
    // compared with them afterwards.
    std::vector<short> rebuilt(block.size(), -1), packed(8 * 5, -2);
    for (int c = 0; c < 8; ++c) {
        std::vector<short> ch(8, -9);
        extract_channel(block.data(), static_cast<int>(block.size()), c, ch.data());
        for (int k = 0; k < 7; ++k) ASSERT_EQ(ch[k], block[8 * k + c]);
        EXPECT_EQ(ch[7], -9);
        insert_channel(rebuilt.data(), static_cast<int>(block.size()), c, ch.data());
        // A record of 5 * 64 = 320 bytes has 20 frames and so K = 5, which makes each channel's
        // block the first five samples of ch.
        place_block(packed.data(), PackedLayout::of_record(5 * 64), c, ch.data());
    }
    for (std::size_t i = 0; i < 56; ++i) EXPECT_EQ(rebuilt[i], block[i]);
    for (std::size_t i = 56; i < rebuilt.size(); ++i) EXPECT_EQ(rebuilt[i], -1);
    for (int c = 0; c < 8; ++c)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(packed[5 * c + j], block[8 * j + c]);
}

TEST(CompressEcgPackets, NullOrEmptyRootDoesNothing) {
    RecordHost h;
    EXPECT_EQ(h.compress(nullptr), 1);
    EXPECT_EQ(h.decompress(nullptr), 1);
    NodePtr root = new_node("Root");
    EXPECT_EQ(h.compress(root.get()), 1);
    EXPECT_EQ(h.decompress(root.get()), 1);
    EXPECT_TRUE(h.texts().empty());
    EXPECT_TRUE(h.stores.empty());
}

// Constant channels (marked records, so unfiltered): the coarsest band holds
// the channel's level, every kept detail is 0, and the threshold keeps both.
TEST(CompressEcgPackets, PackedSizesAndLayout) {
    // The sizes cover whole blocks, partial frames and K = 0. For 100 bytes, L = 6 and K = 1: the
    // packed block has 25 bytes, 16 of them coefficients and 9 a tail that must be zero.
    for (int B : {1024, 1600, 80, 0, 1, 63, 64, 100, 1030}) {
        SCOPED_TRACE(B);
        const int L = B / 16, K = L / 4;
        // The fill is seen only in the bytes after the last whole frame; if packing read them,
        // they would disturb the constant levels or the zero tail.
        Bytes raw(static_cast<std::size_t>(B), 0x5a);  // partial frame stays junk
        for (int k = 0; k < L; ++k)
            for (int c = 0; c < 8; ++c) {
                const short v = static_cast<short>(300 * c - 1000);
                std::memcpy(&raw[static_cast<std::size_t>(16 * k + 2 * c)], &v, 2);
            }
        RecordHost h;
        NodePtr root = new_node("Root");
        RecordNode* data = add_record(root.get(), raw.data(), B, "IntelFilter ");
        h.compress(root.get());
        ASSERT_EQ(h.stores.size(), 1u);
        EXPECT_EQ(h.stores[0].node, data);
        const Bytes& packed = h.stores[0].block;
        ASSERT_EQ(static_cast<int>(packed.size()), B / 4);
        std::vector<short> v(static_cast<std::size_t>(8 * K));
        if (K > 0) std::memcpy(v.data(), packed.data(), v.size() * 2);
        // With B = 1024, L = 64 and K = 16: the coarsest band has 4 values, so each channel's
        // block is its level four times and then twelve zeros.
        for (int c = 0; c < 8; ++c)
            for (int j = 0; j < K; ++j)
                EXPECT_EQ(v[static_cast<std::size_t>(c * K + j)], j < coarsest(L) ? 300 * c - 1000 : 0)
                    << c << " " << j;
        for (std::size_t i = static_cast<std::size_t>(16 * K); i < packed.size(); ++i)
            EXPECT_EQ(packed[i], 0) << "tail " << i;
        EXPECT_EQ(data->DataLen, B / 4);
        EXPECT_STREQ(data->AttrText, "IntelFilter ");
    }
}

TEST(CompressEcgPackets, TextsForEveryRecordAndWorkOnlyWhereDataIs) {
    const std::vector<short> x = noise(8 * 64, 1);
    RecordHost h;
    NodePtr root = new_node("Root");
    RecordNode* d1 = add_record(root.get(), x.data(), 1024, "IntelFilter ");
    // A record without a "Data" node: it is counted and announced like the others, but sends no
    // percentages and reaches no Store call.
    add_child(add_child(root.get(), new_node("Record")), new_node("Notes"));
    RecordNode* d3 = add_record(root.get(), x.data(), 1024, "IntelFilter ");
    h.compress(root.get());

    std::vector<std::string> want = {"Decomposing record 1 from 3 - "};
    for (const auto& t : record_texts("Decomposing record 1 from 3 - ", true)) want.push_back(t);
    want.push_back("Decomposing record 2 from 3 - ");
    want.push_back("Decomposing record 3 from 3 - ");
    for (const auto& t : record_texts("Decomposing record 3 from 3 - ", true)) want.push_back(t);
    EXPECT_EQ(h.texts(), want);
    ASSERT_EQ(h.stores.size(), 2u);
    EXPECT_EQ(h.stores[0].node, d1);
    EXPECT_EQ(h.stores[1].node, d3);
}

// The expected block comes from a second host that packs samples filtered beforehand and already
// marked, so the two results agree only if the compressor filters exactly once and with the same
// parameters.
TEST(CompressEcgPackets, UnmarkedRecordIsFilteredOnceAndMarked) {
    const std::vector<short> x = noise(8 * 300, 2);
    const int B = static_cast<int>(x.size() * 2);

    // What the compressor must pack: the block after the record filter.
    std::vector<short> filtered = x;
    // The arguments must match those RecordHost::compress passes on: 500 samples per second, 40
    // Hz, 0.5 Hz and the shared zero levels.
    FIdAll(filtered.data(), B / 2, 8, 500, 40.0, 0.5, 0.2, ecgdsp::testing::kRecordZero, nullptr, nullptr);
    RecordHost ref;
    NodePtr ref_root = new_node("Root");
    add_record(ref_root.get(), filtered.data(), B, "IntelFilter ");
    ref.compress(ref_root.get());

    RecordHost h;
    NodePtr root = new_node("Root");
    RecordNode* data = add_record(root.get(), x.data(), B, "Raw ");
    h.compress(root.get());
    ASSERT_EQ(h.stores.size(), 1u);
    EXPECT_EQ(h.stores[0].block, ref.stores[0].block);
    const auto* xb = reinterpret_cast<const unsigned char*>(x.data());
    EXPECT_EQ(h.stores[0].node_before, Bytes(xb, xb + B));  // node untouched until Store
    EXPECT_STREQ(data->AttrText, "Raw IntelFilter ");
    // "Raw " has 4 characters and the appended mark 12, its trailing space included; the
    // terminating zero is not counted.
    EXPECT_EQ(data->AttrLen, 16);

    std::vector<std::string> want = {"Decomposing record 1 from 1 - "};
    // All the filter's texts come between the record's announcement and its first decomposition
    // text, since the whole block is filtered before any channel is transformed.
    for (int p : {0, 12, 25, 37, 50, 62, 75, 87}) want.push_back("Filtering - " + std::to_string(p) + "%");
    for (const auto& t : record_texts("Decomposing record 1 from 1 - ", true)) want.push_back(t);
    EXPECT_EQ(h.texts(), want);
}

TEST(CompressEcgPackets, MarkedRecordIsNotFilteredAgain) {
    const std::vector<short> x = noise(8 * 300, 3);
    const int B = static_cast<int>(x.size() * 2);
    RecordHost a, b;
    NodePtr ra = new_node("Root"), rb = new_node("Root");
    RecordNode* da = add_record(ra.get(), x.data(), B, "Raw IntelFilter Checked ");
    // The text has 24 characters, so a length of 99 would change if the compressor rewrote the
    // attributes of a marked record.
    da->AttrLen = 99;
    // The mark is found anywhere in the text, even inside a longer word, so this record is not
    // filtered either and its block equals the first one's.
    add_record(rb.get(), x.data(), B, "xIntelFiltery");
    a.compress(ra.get());
    b.compress(rb.get());
    EXPECT_EQ(a.stores[0].block, b.stores[0].block);
    EXPECT_STREQ(da->AttrText, "Raw IntelFilter Checked ");
    EXPECT_EQ(da->AttrLen, 99);
    std::vector<std::string> want = {"Decomposing record 1 from 1 - "};
    for (const auto& t : record_texts("Decomposing record 1 from 1 - ", true)) want.push_back(t);
    EXPECT_EQ(a.texts(), want);  // no "Filtering - " texts

    // The packed block is the decomposition of the unchanged samples.
    WtState s;
    // 300 frames and four levels, as the compressor uses for this block; K is 300 / 4 = 75.
    s.set_up(300, 4);
    std::vector<short> ch(300), co(300);
    extract_channel(x.data(), B / 2, 5, ch.data());
    s.decompose(ch.data(), co.data());
    threshold_coeffs(co.data(), 75, 20);
    std::vector<short> packed(8 * 75);
    std::memcpy(packed.data(), a.stores[0].block.data(), packed.size() * 2);
    // Channel 5 stands for the rest: its block is values 375 to 449 of the packed ones.
    EXPECT_EQ(std::vector<short>(packed.begin() + 5 * 75, packed.begin() + 6 * 75),
              std::vector<short>(co.begin(), co.begin() + 75));
}

TEST(CompressEcgPackets, ProgressNeedsBothContextAndCallback) {
    const std::vector<short> x = noise(8 * 200, 4);
    RecordHost both;
    NodePtr rb = new_node("Root");
    // Left unmarked so that the filter runs too, and the silent runs below cover its texts as well
    // as the compressor's.
    add_record(rb.get(), x.data(), 3200, "");
    both.compress(rb.get());
    ASSERT_FALSE(both.texts().empty());

    const struct {
        bool tp, funk;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        RecordHost h;
        NodePtr root = new_node("Root");
        RecordNode* data = add_record(root.get(), x.data(), 3200, "");
        void* tp = c.tp ? h.tp() : nullptr;
        void* funk = c.funk ? h.funk() : nullptr;
        EXPECT_EQ(h.compress(root.get(), tp, funk), 1);
        EXPECT_TRUE(h.texts().empty());
        // Leaving out the progress must not change the work: same block, same mark.
        EXPECT_EQ(h.stores[0].block, both.stores[0].block);
        EXPECT_STREQ(data->AttrText, "IntelFilter ");

        h.decompress(root.get(), tp, funk);
        EXPECT_TRUE(h.texts().empty());
        EXPECT_EQ(data->DataLen, 3200);
    }
}

// Nothing in a node says that its block is already packed, so a second call treats the 2560 packed
// bytes as a record of 160 frames and packs them to 640. Only the filter is held back, by the mark
// from the first call.
TEST(CompressEcgPackets, SecondCallPacksThePackedBlocksWithoutFiltering) {
    const std::vector<short> x = noise(8 * 640, 5);
    RecordHost h;
    NodePtr root = new_node("Root");
    RecordNode* data = add_record(root.get(), x.data(), 10240, "");
    h.compress(root.get());
    h.progress.got.clear();
    h.compress(root.get());
    EXPECT_EQ(data->DataLen, 10240 / 16);
    for (const std::string& t : h.texts()) EXPECT_EQ(t.find("Filtering"), std::string::npos) << t;
    EXPECT_STREQ(data->AttrText, "IntelFilter ");
}

TEST(CompressEcgPackets, ChildrenRemovedDuringACallbackRaiseListError) {
    const std::vector<short> x = noise(8 * 64, 6);
    const auto* xb = reinterpret_cast<const unsigned char*>(x.data());
    for (bool packing : {true, false}) {
        SCOPED_TRACE(packing);
        RecordHost h;
        NodePtr root = new_node("Root");
        RecordNode* d[3];
        for (auto& n : d) n = add_record(root.get(), x.data(), 1024, "IntelFilter ");
        const std::string third = packing ? "Decomposing record 3 from 3 - " : "Reconstructing record 3 from 3 - ";
        // The announcement of record 3 is sent before its node is looked up. Removing record 1
        // here leaves two children, so the lookup at index 2 fails. The percentage texts have more
        // characters and do not match, so the action runs once.
        h.progress.on_text = [&](const std::string& t) {
            if (t == third) host::remove_child(root.get(), 0);  // record 1 goes
        };
        try {
            packing ? h.compress(root.get()) : h.decompress(root.get());
            ADD_FAILURE() << "no EListError";
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), "List index out of bounds (2)");
        }
        ASSERT_EQ(h.stores.size(), 2u);
        // Records 1 and 2 were stored before the removal: 1024 bytes become 256 when packed and
        // 4096 when rebuilt. The checks leave out d[0], whose record has been taken from the tree.
        EXPECT_EQ(d[1]->DataLen, packing ? 256 : 4096);  // record 2 kept its new block
        EXPECT_EQ(bytes_of(d[2]), Bytes(xb, xb + 1024));  // record 3 unchanged
    }
}

TEST(CompressEcgPackets, FailingStoreLeavesThatRecordAndLaterOnesAlone) {
    const std::vector<short> x = noise(8 * 64, 7);
    const auto* xb = reinterpret_cast<const unsigned char*>(x.data());
    RecordHost h;
    NodePtr root = new_node("Root");
    RecordNode* d[3];
    for (auto& n : d) n = add_record(root.get(), x.data(), 1024, "");
    // on_store runs before the host writes the block, so throwing here leaves the node with its
    // raw samples, and the exception passes through CompressEcgPackets to the caller.
    h.on_store = [&](RecordNode* n) {
        if (n == d[1]) throw std::runtime_error("host refuses");
    };
    EXPECT_THROW(h.compress(root.get()), std::runtime_error);
    EXPECT_EQ(d[0]->DataLen, 256);
    EXPECT_EQ(bytes_of(d[1]), Bytes(xb, xb + 1024));
    // A mark left on raw samples would make the next call skip the filter for this record.
    EXPECT_STREQ(d[1]->AttrText, "");  // its block is unfiltered: the mark is taken back
    EXPECT_EQ(d[1]->AttrLen, 0);
    EXPECT_EQ(bytes_of(d[2]), Bytes(xb, xb + 1024));
    EXPECT_STREQ(d[2]->AttrText, "");
}

TEST(CompressEcgPackets, FilterFailureLeavesTheRecordUnmarked) {
    const std::vector<short> x = noise(8 * 64, 8);
    RecordHost h;
    NodePtr root = new_node("Root");
    RecordNode* d = add_record(root.get(), x.data(), 1024, "");
    // A high-pass frequency of 0 makes the filter throw before anything is packed, so there is
    // neither a mark nor a Store call.
    EXPECT_THROW(h.compress(root.get(), 0.0), DivideByZeroError);
    EXPECT_STREQ(d->AttrText, "");
    EXPECT_EQ(d->DataLen, 1024);
    EXPECT_TRUE(h.stores.empty());
}

TEST(DeCompressEcgPackets, RestoredSizesAndTexts) {
    // Channel c holds its level v_c in the coarsest band only, so every
    // rebuilt frame holds v_c.
    for (int Q : {256, 20, 0, 22, 7, 257}) {
        SCOPED_TRACE(Q);
        // A packed byte stands for four record bytes, so frames are Q / 4 and kept values Q / 16.
        // For Q = 22 that is 5 frames and K = 1: 16 bytes of coefficients, 6 of tail and 88 bytes
        // restored.
        const int L = Q / 4, K = Q / 16;
        // The bytes after the 16 * K coefficient bytes must not matter, so both fills have to give
        // the same record.
        for (unsigned char tail : {0x00, 0xa5}) {
            Bytes packed(static_cast<std::size_t>(Q), tail);
            for (int c = 0; c < 8; ++c)
                for (int j = 0; j < K; ++j) {
                    const short v = j < coarsest(L) ? static_cast<short>(111 * c - 400) : 0;
                    std::memcpy(&packed[static_cast<std::size_t>(2 * (c * K + j))], &v, 2);
                }
            RecordHost h;
            NodePtr root = new_node("Root");
            RecordNode* data = add_record(root.get(), packed.data(), Q, "IntelFilter ");
            h.decompress(root.get());
            ASSERT_EQ(h.stores.size(), 1u);
            EXPECT_EQ(data->DataLen, 4 * Q);
            const std::vector<short> y = shorts_of(data);
            for (int k = 0; k < L; ++k)
                for (int c = 0; c < 8; ++c)
                    ASSERT_EQ(y[static_cast<std::size_t>(8 * k + c)], K > 0 ? 111 * c - 400 : 0) << k << " " << c;
            const Bytes all = bytes_of(data);
            for (std::size_t i = static_cast<std::size_t>(16 * L); i < all.size(); ++i) EXPECT_EQ(all[i], 0);

            std::vector<std::string> want = {"Reconstructing record 1 from 1 - "};
            // Without the final text: rebuilding ends with the 87 % one.
            for (const auto& t : record_texts("Reconstructing record 1 from 1 - ", false)) want.push_back(t);
            EXPECT_EQ(h.texts(), want);
            EXPECT_STREQ(data->AttrText, "IntelFilter ");
        }
    }
}

TEST(RoundTrip, KeepsLengthAndTokenAndRebuildsTheKeptCoefficients) {
    // A multiple of 64 bytes, so no length is lost on the way: 16000 bytes pack to 4000 and K is
    // 250.
    const int frames = 1000, B = 16 * frames;
    std::vector<short> x(8 * frames);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < 8; ++c)  // slow waves: all in the kept bands
            x[static_cast<std::size_t>(8 * k + c)] =
                static_cast<short>(std::lround(800 * std::sin(0.02 * (c + 1) * k) + 50 * c));
    RecordHost h;
    NodePtr root = new_node("Root");
    RecordNode* data = add_record(root.get(), x.data(), B, "IntelFilter ");
    h.compress(root.get());
    const std::vector<short> packed = shorts_of(data);
    h.decompress(root.get());
    ASSERT_EQ(data->DataLen, B);
    EXPECT_STREQ(data->AttrText, "IntelFilter ");
    const std::vector<short> y = shorts_of(data);

    const int L = frames, K = L / 4;
    WtState s;
    s.set_up(L, 4);
    double err = 0, energy = 0;
    for (int c = 0; c < 8; ++c) {
        // The dropped coefficients count as zero: src holds the K kept values first and zeros up
        // to L.
        std::vector<short> src(static_cast<std::size_t>(L), 0), rec(static_cast<std::size_t>(L));
        std::copy(packed.begin() + c * K, packed.begin() + (c + 1) * K, src.begin());
        s.reconstruct(src.data(), rec.data());
        for (int k = 0; k < L; ++k) {
            // The rebuilt record must equal the direct transform exactly; only the comparison with
            // the original samples below has a tolerance.
            ASSERT_EQ(y[static_cast<std::size_t>(8 * k + c)], rec[static_cast<std::size_t>(k)]) << c << " " << k;
            const double e = y[static_cast<std::size_t>(8 * k + c)] - x[static_cast<std::size_t>(8 * k + c)];
            err += e * e;
            // The mean square of a sine of amplitude 800, without the channel's offset. The limit
            // of 1 % then means an error of about 5.7 units (0.01 * 800 / sqrt(2)), which also has
            // to cover rounding and thresholding.
            energy += 800.0 * 800.0 / 2;
        }
    }
    EXPECT_LT(std::sqrt(err / energy), 0.01);  // the dropped bands held next to nothing
}

// Random record trees and block sizes: the first "Data" node of every record
// (pre-order) is packed and marked, then rebuilt; nothing else changes.
TEST(RoundTrip, RandomTreesAndBlockSizes) {
    std::mt19937 rng(2024);
    // "data" differs from "Data" only in case and must not be taken for it.
    const char* names[] = {"Data", "Info", "Leads", "data"};
    const char* attrs[] = {"", "IntelFilter ", "Raw "};
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        NodePtr root = new_node("Root");
        std::vector<RecordNode*> all;
        // Adds up to four records to the root and up to three children to each deeper node, down
        // to four levels, so "Data" nodes also occur below other nodes and below each other.
        std::function<void(RecordNode*, int)> grow = [&](RecordNode* parent, int depth) {
            const int n = static_cast<int>(rng() % (depth == 0 ? 5 : 4));
            for (int i = 0; i < n; ++i) {
                // A quarter of the blocks below 70 bytes: partial frames, K = 0.
                const int bytes = static_cast<int>(rng() % 4 == 0 ? rng() % 70 : rng() % 3000);
                // Rounded up so that an odd byte count is covered: 69 bytes need 35 samples.
                const std::vector<short> v = noise(static_cast<std::size_t>(bytes + 1) / 2, rng());
                RecordNode* child = add_child(
                    parent, new_node(depth == 0 ? "Record" : names[rng() % 4], v.data(), bytes, attrs[rng() % 3]));
                all.push_back(child);
                if (depth < 3) grow(child, depth + 1);
            }
        };
        grow(root.get(), 0);

        // Reference: recursive pre-order search.
        std::function<RecordNode*(RecordNode*)> first_data = [&](RecordNode* n) -> RecordNode* {
            if (std::strcmp(n->Name, "Data") == 0) return n;
            for (int i = 0; i < n->Children->Count; ++i)
                if (RecordNode* f = first_data(n->Children->Items[i])) return f;
            return nullptr;
        };
        std::vector<RecordNode*> targets;
        std::size_t unmarked = 0;
        for (int i = 0; i < root->Children->Count; ++i)
            if (RecordNode* t = first_data(root->Children->Items[i])) {
                targets.push_back(t);
                // The filter sends its texts unless the block has no sample.
                unmarked += (std::strstr(t->AttrText, "IntelFilter") || t->DataLen < 2) ? 0 : 1;
            }
        auto is_target = [&](RecordNode* n) { return std::find(targets.begin(), targets.end(), n) != targets.end(); };
        std::vector<Bytes> before;
        std::vector<std::string> attr_before;
        for (RecordNode* n : all) {
            before.push_back(bytes_of(n));
            attr_before.emplace_back(n->AttrText);
        }

        RecordHost h;
        h.compress(root.get());
        // One announcement per record, 8 percentages and a final text per packed block, and 8
        // filter texts where the filter ran. Three records, two of them with data and one of those
        // unmarked, give 3 + 18 + 8 = 29.
        EXPECT_EQ(h.texts().size(), root->Children->Count + 9 * targets.size() + 8 * unmarked);
        ASSERT_EQ(h.stores.size(), targets.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            RecordNode* n = all[i];
            if (is_target(n)) {
                EXPECT_EQ(n->DataLen, static_cast<int>(before[i].size()) / 4);
                const std::string a = n->AttrText;
                // The first and last occurrence are the same, so the mark is there once, whether
                // it was set before or added now.
                EXPECT_EQ(a.find("IntelFilter"), a.rfind("IntelFilter"));
                EXPECT_NE(a.find("IntelFilter"), std::string::npos);
            } else {
                EXPECT_EQ(bytes_of(n), before[i]);
                EXPECT_EQ(n->AttrText, attr_before[i]);
            }
        }
        // A fresh host, so that its list of stores counts the rebuilding alone.
        RecordHost r;
        r.decompress(root.get());
        ASSERT_EQ(r.stores.size(), targets.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            RecordNode* n = all[i];
            // The division by four while packing drops up to three bytes for good: 70 bytes pack
            // to 17 and come back as 68.
            if (is_target(n)) EXPECT_EQ(n->DataLen, 4 * (static_cast<int>(before[i].size()) / 4));
            else EXPECT_EQ(bytes_of(n), before[i]);
        }
    }
}

TEST(DeCompressEcgPackets, RestoredSizeBeyondTheIntRangeFailsBeforeReadingTheBlock) {
    RecordHost h;
    NodePtr root = new_node("Root");
    const short few[4] = {1, 2, 3, 4};
    RecordNode* data = add_record(root.get(), few, 8, "IntelFilter ");
    // The node really holds 8 bytes, so the length has to be refused before the block is read by
    // it.
    data->DataLen = 2147483647 / 4 + 1;  // 4 * DataLen does not fit Store's int
    EXPECT_THROW(h.decompress(root.get()), std::length_error);
    // The announcement comes before the size check, so it is the one text sent.
    EXPECT_EQ(h.texts(), (std::vector<std::string>{"Reconstructing record 1 from 1 - "}));
    EXPECT_TRUE(h.stores.empty());
    // Puts the true length back, so that the node describes its real block again when the tree is
    // destroyed.
    data->DataLen = 8;
}
