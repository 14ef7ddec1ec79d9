// The coded form of packed record blocks: every block decodes to itself,
// bit for bit, and a damaged or mis-sized coded block is refused.
#include <gtest/gtest.h>

#include <zstd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "records/formats/record_codec.hpp"
#include "support/coded_records.hpp"

namespace ecgtool {
namespace {

// Stores v as the 16-bit value number i, low byte first; i counts values, not bytes. Negative
// values keep their two's complement bits, so -32768 becomes the bytes 00 80.
void put(Bytes& b, std::size_t i, int v) {
    b[2 * i] = static_cast<std::uint8_t>(v & 0xFF), b[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// A packed block of `frames` frames: the channels in `live` carry a smooth
// coarse band and sparse detail values (extremes included), the others are
// zero; the tail bytes are set when `tail` is.
Bytes block(std::uint32_t frames, unsigned live, bool tail, unsigned seed) {
    // The generator is seeded by the caller, so a block is the same on every run. Channels are
    // filled in rising order, so blocks with masks 0x03 and 0xFF and one seed have the same first
    // two channels.
    std::mt19937 rng(seed);
    // A packed block takes 4 bytes a frame: eight channels of frames / 4 values, 2 bytes each. The
    // division leaves a tail when frames is no multiple of 4: 5003 frames make 20012 bytes, of
    // which the channels fill 8 * 1250 * 2 = 20000 and the tail 12.
    Bytes b(std::size_t{4} * frames, 0);
    const std::size_t kept = frames / 4;
    for (int c = 0; c < 8; ++c) {
        if ((live & (1u << c)) == 0) continue;
        for (std::size_t j = 0; j < kept; ++j) {
            int v = j < kept / 4 ? static_cast<int>(3000 * std::sin(0.05 * static_cast<double>(j) + c))
                                 : static_cast<int>(rng() % 3 == 0 ? rng() % 200 : 0) - 100;
            // The two 16-bit extremes sit side by side, the largest possible jump between
            // neighbours. With one value per channel (4 frames) only -32768 finds a place.
            if (j == kept / 2) v = -32768;
            if (j == kept / 2 + 1) v = 32767;
            put(b, static_cast<std::size_t>(c) * kept + j, v);
        }
    }
    if (tail) {
        for (std::size_t i = 16 * kept; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(rng());
    }
    return b;
}

// Returns the decoder's problem text, which is empty on success. The decoder is new for each call,
// so nothing carries over from a block that was refused before.
std::string decode_problem(const Bytes& coded, std::uint32_t frames, Bytes* out = nullptr) {
    Bytes packed;
    RecordDecoder d;
    const std::string problem = d.decode(coded.data(), coded.size(), frames, packed);
    if (out) *out = packed;
    return problem;
}

// The sizes include no frames at all, 1 and 3 frames (tail bytes only, no channel values),
// multiples of 4 without a tail, and a block whose channels are all zero.
TEST(RecordCodec, EveryBlockDecodesToItself) {
    struct Case {
        std::uint32_t frames;
        unsigned live;
        bool tail;
    };
    const Case cases[] = {{0, 0, false},   {1, 0xFF, true},  {3, 0x01, true},   {4, 0xFF, false},
                          {64, 0x03, false}, {65, 0x81, true}, {100, 0x0F, false}, {3600, 0x03, false},
                          {5000, 0xFF, false}, {5003, 0x5A, true}, {4000, 0x00, false}};
    // One encoder and one decoder serve the whole table, so anything left over from a larger block
    // would spoil a smaller one after it.
    RecordEncoder e;
    RecordDecoder d;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, channels " << c.live);
        const Bytes b = block(c.frames, c.live, c.tail, c.frames);
        const Bytes coded = e.encode(b.data(), c.frames);
        Bytes back;
        EXPECT_EQ(d.decode(coded.data(), coded.size(), c.frames, back), "");
        EXPECT_EQ(back, b);
    }
}

// The decoder is not told the level: the coded block must carry all that decoding needs, from the
// lowest level to the highest.
TEST(RecordCodec, EveryLevelDecodesTheSame) {
    const Bytes b = block(5000, 0xFF, false, 7);
    for (int level : {kMinCodecLevel, kDefaultCodecLevel, max_codec_level()}) {
        RecordEncoder e(level);
        Bytes back;
        EXPECT_EQ(decode_problem(e.encode(b.data(), 5000), 5000, &back), "") << "level " << level;
        EXPECT_EQ(back, b) << "level " << level;
    }
}

// Flat channels are left out: the mask names the stored ones, and two
// channels of eight cost far less than eight.
TEST(RecordCodec, ZeroChannelsAreLeftOut) {
    RecordEncoder e;
    const Bytes two = block(3600, 0x03, false, 1);
    const Bytes coded = e.encode(two.data(), 3600);
    // Bit c of the first byte stands for channel c, so channels 0 and 1 give 0x03.
    EXPECT_EQ(coded[0], 0x03);
    const Bytes eight = block(3600, 0xFF, false, 1);
    EXPECT_LT(coded.size(), e.encode(eight.data(), 3600).size() / 3);
}

// Each case changes one thing in a good block, or the frame count it is decoded with. The expected
// text is a fragment of the problem.
TEST(RecordCodec, DamagedOrMisSizedBlocksAreRefused) {
    RecordEncoder e;
    const Bytes b = block(5000, 0x0F, false, 3);
    const Bytes good = e.encode(b.data(), 5000);
    ASSERT_EQ(decode_problem(good, 5000), "");
    struct Case {
        const char* what;
        Bytes coded;
        std::uint32_t frames;
        const char* problem;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, 5000, "coded block damaged (empty)"});
    cases.push_back({"mask only", Bytes(good.begin(), good.begin() + 1), 5000, "coded block damaged (not a zstd frame)"});
    // Four live channels of 4996 / 4 = 1249 values need 9992 bytes, while the frame was coded for
    // 5000 frames and says 10000.
    cases.push_back({"other frames", good, 4996, "coded block claims 10000 bytes, 4996 frames give 9992"});
    Bytes mask = good;
    // The mask now names a fifth channel, which raises the expected size to 5 * 1250 * 2 = 12500
    // bytes; the zstd frame itself is untouched.
    mask[0] = 0x1F;
    cases.push_back({"other mask", mask, 5000, "coded block claims 10000 bytes, 5000 frames give 12500"});
    Bytes longer = good;
    longer.push_back(0);
    cases.push_back({"a byte after", longer, 5000, "1 bytes after the coded block"});
    // The fragment stops at the bracket because the reason inside it is not pinned here.
    cases.push_back({"cut", Bytes(good.begin(), good.end() - 1), 5000, "coded block damaged ("});
    Bytes magic = good;
    // Byte 0 is the mask, so byte 1 is the first byte of zstd's magic number.
    magic[1] ^= 0x01;
    cases.push_back({"magic", magic, 5000, "coded block damaged (not a zstd frame)"});
    cases.push_back({"too many frames", good, kMaxRecordFrames + 1, "frames, more than a record holds (33554431)"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string problem = decode_problem(c.coded, c.frames);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(RecordCodec, UnsizedFramesAndBombsAreRefusedBeforeDecoding) {
    // A frame without its content size (written as a stream).
    Bytes unsized(1 + ZSTD_compressBound(16), 0x01);
    {
        ZSTD_CCtx* c = ZSTD_createCCtx();
        // zstd normally writes the content size into the frame header when it knows it; this flag
        // leaves it out.
        ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
        char in[16] = {};
        ZSTD_outBuffer out{unsized.data() + 1, unsized.size() - 1, 0};
        ZSTD_inBuffer src{in, sizeof in, 0};
        // With ZSTD_e_end a return of 0 means that the frame is complete and fully written to the
        // output.
        ASSERT_EQ(ZSTD_compressStream2(c, &out, &src, ZSTD_e_end), 0u);
        // The byte before the frame keeps its fill value 0x01, a mask of one live channel: 64
        // frames then call for 16 values, or 32 bytes.
        unsized.resize(1 + out.pos);
        ZSTD_freeCCtx(c);
    }
    EXPECT_EQ(decode_problem(unsized, 64), "coded block claims no size, 64 frames give 32");
    // 2 GiB of one byte in 64 KiB: refused on the size it claims.
    const Bytes bomb = test::zstd_bomb(0xFF, 0x80000000u);
    EXPECT_EQ(decode_problem(bomb, 5000), "coded block claims 2147483648 bytes, 5000 frames give 20000");
    // 0x1FFFFFFF frames are over the limit and also do not fit the claimed size; the frame limit
    // is the problem reported.
    EXPECT_NE(decode_problem(bomb, 0x1FFFFFFF).find("frames, more than a record holds"), std::string::npos);
}

} // namespace
} // namespace ecgtool
