// The layout of a packed record block, shared by packing, rebuilding and
// the per-channel transform. A record block of record_bytes bytes holds
// frames = record_bytes / 16 frames of eight 16-bit channels (a trailing
// part of a frame is ignored); its packed block has packed_bytes =
// record_bytes / 4 bytes and holds, for each channel c in turn, the first
// kept = frames / 4 values of that channel's decomposition: value j of
// channel c at 16-bit index offset(c, j) = c * kept + j. The bytes after the
// eight channel blocks (present when record_bytes is not a multiple of 64)
// carry nothing.
#pragma once

#include <climits>
#include <cstddef>
#include <stdexcept>

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

struct PackedLayout {
    int record_bytes;  // the sample block: packed, or restored from a packed block
    int packed_bytes;
    int frames;        // samples per channel
    int kept;          // values kept per channel

    // The layout of packing a record block of bytes bytes (>= 0).
    static PackedLayout of_record(int bytes) { return make(bytes, bytes / 4); }

    // The layout of rebuilding a packed block of bytes bytes (>= 0): the
    // restored block has four times its size, which must fit the int byte
    // count handed to the host.
    static PackedLayout of_packed(int bytes) {
        if (bytes > INT_MAX / 4) throw std::length_error("restored record block exceeds 2 GiB");
        return make(4 * bytes, bytes);
    }

    // 16-bit samples of all channels in the record block.
    int samples() const { return record_bytes / 2; }

    std::ptrdiff_t offset(int c, int j) const {
        return static_cast<std::ptrdiff_t>(c) * kept + j;
    }

private:
    static PackedLayout make(int record, int packed) {
        const int frames = record / 16;  // 8 channels of 2 bytes
        return {record, packed, frames, frames / 4};
    }
};

static_assert(ECGDSP_RECORD_CHANNELS == 8, "the layout's divisors assume eight channels");

} // namespace ecgdsp
