// Working storage of the per-channel wavelet transform of one record: the
// source and destination buffers of W = 4 * pow2_floor(frames) values,
// zeroed, and one wavelet state set up for signals of the record's frames,
// used for all eight channels. Released when the record is done, also when
// a step throws.
#pragma once

#include <cstddef>
#include <vector>

#include "compress/compress_records.hpp"
#include "compress/packed_layout.hpp"
#include "dsp/wavelet.hpp"

namespace ecgdsp {

struct ChannelTransform {
    // Allocates the source, then the destination, then sets up the state.
    explicit ChannelTransform(const PackedLayout& layout) {
        int p = layout.frames;
        pow2_floor(&p);
        const std::size_t w = static_cast<std::size_t>(4) * static_cast<std::size_t>(p);
        source.assign(w, 0);
        destination.assign(w, 0);
        state.set_up(layout.frames, kLevels);
    }
    ~ChannelTransform() { state.release(); }
    ChannelTransform(const ChannelTransform&) = delete;
    ChannelTransform& operator=(const ChannelTransform&) = delete;

    static constexpr int kLevels = 4;  // decomposition depth of the stored format

    std::vector<short> source;
    std::vector<short> destination;
    WtState state;
};

} // namespace ecgdsp
