// The coded form of one packed record block (container version 3): the
// block, once decoded, is exactly the compressor's packed block. Each block
// is coded on its own, so a record needs no other record to be read.
//
// A packed block of L frames is 4 L bytes: eight channel blocks of
// K = L / 4 16-bit values (little-endian), then a tail of 4 L - 16 K bytes.
// Its coded form is
//
//   u8       channel mask: bit c set when channel block c is stored; a block
//            of zeros only (a padded flat channel) is left out and restored
//            as zeros
//   frame    one zstd frame, its content size in the frame header, holding
//            the low bytes of every stored channel's values, channel by
//            channel, then their high bytes, then the tail as it is.
//            Each value is zig-zag mapped (0, -1, 1, -2 ... as 0, 1, 2,
//            3 ...); in the coarsest band of the decomposition (the first
//            A values, A = L halved and rounded up four times, at most K)
//            the value's difference to the one before it in that band (the
//            first one to 0) is mapped instead, with 16-bit wrap-around.
//
// Byte planes and differences turn the coefficients' small magnitudes and
// the coarse band's smoothness into runs and repeats that zstd codes well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "records/base/file_io.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace ecgtool {

// zstd levels a container may be written with, and the default: the level
// whose pack time stays close to the uncoded container's (see the README).
constexpr int kMinCodecLevel = 1;
int max_codec_level();
constexpr int kDefaultCodecLevel = 6;

// The most frames one record may hold (the record sizes pack writes).
constexpr std::uint32_t kMaxRecordFrames = 0x1FFFFFFF / 16;

// Codes packed blocks; keeps its zstd context from block to block.
class RecordEncoder {
public:
    explicit RecordEncoder(int level = kDefaultCodecLevel);
    // The coded form of the packed block of `frames` frames (4 x frames
    // bytes at packed).
    Bytes encode(const std::uint8_t* packed, std::uint32_t frames);

private:
    struct Free {
        void operator()(ZSTD_CCtx_s* c) const;
    };
    std::unique_ptr<ZSTD_CCtx_s, Free> ctx_;
    Bytes planes_;
};

// Decodes coded blocks; keeps its zstd context from block to block.
class RecordDecoder {
public:
    RecordDecoder();
    // The packed block of `frames` frames (at most kMaxRecordFrames) into
    // packed. Returns "" or the problem ("coded block damaged (...)", ...)
    // for a block that is damaged or of another size than `frames` give:
    // sizes are checked before anything is allocated for them.
    std::string decode(const std::uint8_t* coded, std::size_t size, std::uint32_t frames, Bytes& packed);

private:
    struct Free {
        void operator()(ZSTD_DCtx_s* c) const;
    };
    std::unique_ptr<ZSTD_DCtx_s, Free> ctx_;
    Bytes planes_;
};

} // namespace ecgtool
