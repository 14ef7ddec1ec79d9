// The coded form of one packed record block (containers from version 3 on): the
// block, once decoded, is exactly the compressor's packed block. Each block
// is coded on its own, so a record needs no other record to be read.
//
// The layout (a channel mask, then one zstd frame of the zig-zag mapped
// values' byte planes, the coarsest band differenced) is specified in
// docs/container-format.md.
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
// whose pack time stays close to the uncoded container's (docs/container-format.md,
// Compression).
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
