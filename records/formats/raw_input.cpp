/*
 * Turns headerless interleaved 16-bit samples into a Recording, from bytes in memory or from a
 * file in bounded pieces. Both ways first build a recording without samples from the layout and
 * the byte count, which refuses a bad layout or a partial frame, and then share one decoding loop.
 * Reading a whole file uses the same reader as streaming, which keeps its place in frames between
 * calls.
 */
#include "records/formats/raw_input.hpp"

#include <algorithm>
#include <cstdint>

#include "records/base/error.hpp"

namespace ecgtool {

namespace {

// The recording a layout describes, without samples; Error naming origin
// when `bytes` are not whole frames.
Recording described(std::uint64_t bytes, const RawLayout& layout, const std::string& origin) {
    if (layout.channels < 1) throw Error(origin + ": raw input needs --channels of at least 1");
    if (layout.rate < 1) throw Error(origin + ": raw input needs --rate of at least 1");
    // The check above keeps this from being 0. Three channels make 6-byte frames, so 600 bytes are
    // 100 frames and 601 are refused.
    const std::uint64_t frame_bytes = 2 * static_cast<std::uint64_t>(layout.channels);
    if (bytes % frame_bytes != 0) {
        throw Error(origin + ": " + std::to_string(bytes) + " bytes are not whole frames of " +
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
    return rec;
}

void decode(const std::uint8_t* bytes, std::size_t samples, std::int16_t* out) {
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
}

} // namespace

Recording decode_raw(const Bytes& bytes, const RawLayout& layout, const std::string& origin) {
    Recording rec = described(bytes.size(), layout, origin);
    rec.samples.resize(bytes.size() / 2);
    decode(bytes.data(), rec.samples.size(), rec.samples.data());
    return rec;
}

// The members are initialized in this order: file_ first for its size, then header_, whose checks
// refuse 0 channels before frames_ divides by them.
RawReader::RawReader(const std::string& path, const RawLayout& layout)
    : file_(path), header_(described(file_.size(), layout, path)),
      frames_(file_.size() / (2 * static_cast<std::uint64_t>(layout.channels))) {}

std::size_t RawReader::read(std::int16_t* out, std::size_t frames) {
    const std::size_t nch = header_.channels.size();
    // Cut to the frames left, so the result is 0 once all are read.
    frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_ - next_));
    Bytes buf;
    for (std::size_t done = 0; done < frames;) {
        // Pieces are whole frames of about 65536 samples: 3 channels give 21845 frames. Without
        // the max, more than 65536 channels would make k 0 and the loop endless.
        const std::size_t k = std::min<std::size_t>(frames - done, std::max<std::size_t>(1, (1u << 16) / nch));
        buf.resize(k * nch * 2);
        file_.read_exact((next_ + done) * nch * 2, buf.data(), buf.size(), "a frame (file changed while read)");
        decode(buf.data(), k * nch, out + done * nch);
        done += k;
    }
    next_ += frames;
    return frames;
}

Recording read_raw(const std::string& path, const RawLayout& layout) {
    RawReader reader(path, layout);
    Recording rec = reader.header();
    // Dividing the limit of 2^31 samples avoids a product that could overflow; 2 channels may have
    // 2^30 frames.
    if (reader.frames() > (std::uint64_t{1} << 31) / rec.channels.size()) {
        throw Error(path + ": recording too long (" + std::to_string(reader.frames()) + " frames)");
    }
    rec.samples.resize(static_cast<std::size_t>(reader.frames()) * rec.channels.size());
    reader.read(rec.samples.data(), static_cast<std::size_t>(reader.frames()));
    return rec;
}

} // namespace ecgtool
