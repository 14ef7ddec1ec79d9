/*
 * Builds a recording from headerless interleaved 16-bit samples, taking rate, gain and channel
 * count from the given layout. read_raw() only loads the file and passes its path on as the
 * origin, which serves for error messages and, without its directories, as the recording's name.
 */
#include "raw_input.hpp"

#include <cstdint>

#include "error.hpp"

namespace ecgtool {

Recording decode_raw(const Bytes& bytes, const RawLayout& layout, const std::string& origin) {
    if (layout.channels < 1) throw Error(origin + ": raw input needs --channels of at least 1");
    if (layout.rate < 1) throw Error(origin + ": raw input needs --rate of at least 1");
    const std::size_t frame_bytes = 2 * static_cast<std::size_t>(layout.channels);
    // The channel check above keeps this divisor from being zero. With 3 channels a frame is 6
    // bytes, so 20 bytes are rejected; empty input passes and gives zero frames.
    if (bytes.size() % frame_bytes != 0) {
        throw Error(origin + ": " + std::to_string(bytes.size()) + " bytes are not whole frames of " +
                    std::to_string(layout.channels) + " 16-bit samples");
    }
    Recording rec;
    const std::size_t slash = origin.find_last_of('/');
    rec.name = slash == std::string::npos ? origin : origin.substr(slash + 1);
    rec.rate = layout.rate;
    for (int c = 0; c < layout.channels; ++c) {
        ChannelInfo ch;
        ch.name = std::to_string(c);
        ch.gain = layout.gain;
        rec.channels.push_back(ch);
    }
    rec.samples.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        // Low byte first, whatever the host's byte order: FE FF becomes 0xFFFE, which is -2.
        rec.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return rec;
}

Recording read_raw(const std::string& path, const RawLayout& layout) {
    return decode_raw(read_file(path), layout, path);
}

} // namespace ecgtool
