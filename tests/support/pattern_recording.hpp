// A recording of a fixed pseudo-random pattern over the full 16-bit range,
// for round trips through ecgtool's formats.
#pragma once

#include <cstdint>
#include <string>

#include "records/model/recording.hpp"

namespace ecgtool::test {

// frames x channels at rate, every channel at gain (units per mV) and
// baseline, named "L0", "L1", ...; the same samples on every call.
inline Recording pattern_recording(int rate, std::size_t frames, int channels, double gain = 200, int baseline = 0) {
    Recording rec;
    rec.name = "r";
    rec.rate = rate;
    for (int c = 0; c < channels; ++c) {
        ChannelInfo ch;
        ch.name = "L" + std::to_string(c);
        ch.gain = gain, ch.baseline = baseline;
        rec.channels.push_back(ch);
    }
    std::uint32_t x = 12345;
    rec.samples.resize(frames * static_cast<std::size_t>(channels));
    for (auto& s : rec.samples) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<std::int16_t>(x >> 16);
    }
    return rec;
}

} // namespace ecgtool::test
