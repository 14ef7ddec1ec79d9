/*
 * Converts packed record blocks to and from a smaller coded form: a byte telling which of eight
 * channels hold a non-zero byte, then one zstd frame. The encoder leaves out all-zero channels,
 * differences the coarsest values, zig-zags the values and splits them into a plane of low bytes
 * and one of high bytes, followed by the block's tail. The decoder checks the sizes first, then
 * undoes these steps and returns damage as text. Both sides derive all positions from the frame
 * count, so they must be given the same one.
 */
#include "records/formats/record_codec.hpp"

#include <zstd.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace ecgtool {

namespace {

constexpr int kChannels = 8;
constexpr int kCoarseLevels = 4; // the compressor's decomposition depth

// Where the values of a packed block of `frames` frames stand.
struct BlockShape {
    // Eight channels of frames / 4 two-byte values fill 16 * (frames / 4) of the block's 4 *
    // frames bytes; the tail is the rest. For 1002 frames, kept is 250 and tail 4008 - 4000 = 8.
    explicit BlockShape(std::uint32_t frames)
        : kept(frames / 4), tail(std::size_t{4} * frames - std::size_t{16} * (frames / 4)) {
        std::size_t a = frames;
        // Halves, rounding up, once per level: 1002 gives 501, 251, 126, 63. The cap below matters
        // for tiny blocks: 3 frames end at 1 here while kept is 0.
        for (int i = 0; i < kCoarseLevels; ++i) a = (a + 1) / 2;
        coarse = std::min<std::size_t>(a, kept);
    }
    // Bytes of the zstd frame's content for `stored` stored channels.
    std::size_t content(int stored) const { return 2 * kept * static_cast<std::size_t>(stored) + tail; }

    std::size_t kept;   // values per channel block
    std::size_t tail;   // bytes after the channel blocks
    std::size_t coarse; // values of the coarsest band
};

std::uint16_t value_at(const std::uint8_t* p, std::size_t i) {
    return static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

// Gives small magnitudes of either sign small codes: 0, -1, 1, -2 become 0, 1, 2, 3. Values from
// -128 to 127 thus get a high byte of 0.
std::uint16_t zigzag(std::uint16_t v) {
    return static_cast<std::uint16_t>((v << 1) ^ ((v & 0x8000u) ? 0xFFFFu : 0u));
}

// Inverse of zigzag: 3 gives 1 ^ 0xFFFF = 0xFFFE, which is -2.
std::uint16_t unzigzag(std::uint16_t z) {
    return static_cast<std::uint16_t>((z >> 1) ^ ((z & 1u) ? 0xFFFFu : 0u));
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Clears the lowest set bit each round, so it loops once per set bit.
int bits(unsigned mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

} // namespace

int max_codec_level() { return ZSTD_maxCLevel(); }

void RecordEncoder::Free::operator()(ZSTD_CCtx_s* c) const { ZSTD_freeCCtx(c); }
void RecordDecoder::Free::operator()(ZSTD_DCtx_s* c) const { ZSTD_freeDCtx(c); }

RecordEncoder::RecordEncoder(int level) : ctx_(ZSTD_createCCtx()) {
    if (!ctx_) throw std::bad_alloc();
    // zstd keeps the level in the context from frame to frame, so encode() need not set it again.
    ZSTD_CCtx_setParameter(ctx_.get(), ZSTD_c_compressionLevel, level);
}

Bytes RecordEncoder::encode(const std::uint8_t* packed, std::uint32_t frames) {
    const BlockShape shape(frames);
    const std::size_t block_bytes = 2 * shape.kept;
    unsigned mask = 0;
    for (int c = 0; c < kChannels; ++c) {
        // The clear mask bit is all that records a zero channel. Under 4 frames the blocks are
        // empty, no bit is set and just the tail is coded.
        if (!all_zero(packed + static_cast<std::size_t>(c) * block_bytes, block_bytes)) mask |= 1u << c;
    }
    const int stored = bits(mask);
    planes_.resize(shape.content(stored));
    std::uint8_t* low = planes_.data();
    std::uint8_t* high = low + shape.kept * static_cast<std::size_t>(stored);
    for (int c = 0; c < kChannels; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        const std::uint8_t* block = packed + static_cast<std::size_t>(c) * block_bytes;
        std::uint16_t previous = 0;
        for (std::size_t j = 0; j < shape.kept; ++j) {
            std::uint16_t v = value_at(block, j);
            if (j < shape.coarse) {
                // Wraps modulo 2^16, which the decoder's wrapping sum undoes exactly: a step from
                // 30000 to -30000 is stored as 5536.
                const std::uint16_t d = static_cast<std::uint16_t>(v - previous);
                previous = v, v = d;
            }
            const std::uint16_t z = zigzag(v);
            *low++ = static_cast<std::uint8_t>(z & 0xFF), *high++ = static_cast<std::uint8_t>(z >> 8);
        }
    }
    // high has now passed the end of its plane, which is where the tail belongs.
    std::copy(packed + 16 * shape.kept, packed + 16 * shape.kept + shape.tail, high);

    // The bound covers incompressible content, so compression cannot run out of room; the resize
    // below cuts off the excess.
    Bytes out(1 + ZSTD_compressBound(planes_.size()));
    out[0] = static_cast<std::uint8_t>(mask);
    const std::size_t n = ZSTD_compress2(ctx_.get(), out.data() + 1, out.size() - 1, planes_.data(), planes_.size());
    if (ZSTD_isError(n)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(n));
    out.resize(1 + n);
    return out;
}

RecordDecoder::RecordDecoder() : ctx_(ZSTD_createDCtx()) {
    if (!ctx_) throw std::bad_alloc();
}

std::string RecordDecoder::decode(const std::uint8_t* coded, std::size_t size, std::uint32_t frames, Bytes& packed) {
    // Comes before any size is computed, and so limits the packed block to 4 * 33554431 bytes.
    if (frames > kMaxRecordFrames) {
        return std::to_string(frames) + " frames, more than a record holds (" + std::to_string(kMaxRecordFrames) + ")";
    }
    if (size < 1) return "coded block damaged (empty)";
    const BlockShape shape(frames);
    const unsigned mask = coded[0];
    const int stored = bits(mask);
    const std::size_t want = shape.content(stored);
    // The frame must claim exactly the content that `frames` gives, and fill
    // the coded block: no other size is ever allocated or decoded.
    // One zstd frame, nothing else: a skippable frame would carry bytes
    // that nothing reads.
    static const std::uint8_t kZstdMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
    if (size < 5 || !std::equal(kZstdMagic, kZstdMagic + 4, coded + 1)) return "coded block damaged (not a zstd frame)";
    const unsigned long long claimed = ZSTD_getFrameContentSize(coded + 1, size - 1);
    if (claimed == ZSTD_CONTENTSIZE_ERROR) return "coded block damaged (not a zstd frame)";
    if (claimed == ZSTD_CONTENTSIZE_UNKNOWN || claimed != want) {
        return "coded block claims " +
               (claimed == ZSTD_CONTENTSIZE_UNKNOWN ? std::string("no size") : std::to_string(claimed) + " bytes") +
               ", " + std::to_string(frames) + " frames give " + std::to_string(want);
    }
    // Finds the frame's end without decompressing. A second frame behind the first would otherwise
    // be decoded along with it.
    const std::size_t frame_bytes = ZSTD_findFrameCompressedSize(coded + 1, size - 1);
    if (ZSTD_isError(frame_bytes)) return std::string("coded block damaged (") + ZSTD_getErrorName(frame_bytes) + ")";
    if (frame_bytes != size - 1) return std::to_string(size - 1 - frame_bytes) + " bytes after the coded block";
    planes_.resize(want);
    const std::size_t n = ZSTD_decompressDCtx(ctx_.get(), planes_.data(), planes_.size(), coded + 1, size - 1);
    if (ZSTD_isError(n)) return std::string("coded block damaged (") + ZSTD_getErrorName(n) + ")";
    if (n != want) return "coded block damaged (" + std::to_string(n) + " of " + std::to_string(want) + " bytes)";

    // Filled with zeros, so channels missing from the mask need no further work.
    packed.assign(std::size_t{4} * frames, 0);
    const std::uint8_t* low = planes_.data();
    const std::uint8_t* high = low + shape.kept * static_cast<std::size_t>(stored);
    const std::size_t block_bytes = 2 * shape.kept;
    for (int c = 0; c < kChannels; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        std::uint8_t* block = packed.data() + static_cast<std::size_t>(c) * block_bytes;
        std::uint16_t previous = 0;
        for (std::size_t j = 0; j < shape.kept; ++j) {
            std::uint16_t v = unzigzag(static_cast<std::uint16_t>(*low++ | (*high++ << 8)));
            // Running sum over the coarsest values: stored 5, 2, -1 give 5, 7, 6. Later values
            // were not differenced and stay as they are.
            if (j < shape.coarse) previous = v = static_cast<std::uint16_t>(previous + v);
            block[2 * j] = static_cast<std::uint8_t>(v & 0xFF), block[2 * j + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    std::copy(high, high + shape.tail, packed.data() + 16 * shape.kept);
    return "";
}

} // namespace ecgtool
