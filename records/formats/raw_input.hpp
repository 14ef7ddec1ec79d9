// Raw input: interleaved little-endian signed 16-bit samples without a header.
#pragma once

#include <string>

#include "records/base/file_io.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

struct RawLayout {
    int channels = 0;
    int rate = 0;
    double gain = 0.0; // ADC units per mV; 0 = not known
};

// The bytes as a recording of layout.channels channels named 0, 1, ...;
// Error naming origin when the bytes are not whole frames.
Recording decode_raw(const Bytes& bytes, const RawLayout& layout, const std::string& origin);

// A raw file read frame by frame (bounded reads).
class RawReader : public FrameSource {
public:
    RawReader(const std::string& path, const RawLayout& layout);
    const Recording& header() const { return header_; } // no samples
    std::uint64_t frames() const { return frames_; }
    std::size_t read(std::int16_t* out, std::size_t frames) override;

private:
    InputFile file_;
    Recording header_;
    std::uint64_t frames_;
    std::uint64_t next_ = 0;
};

Recording read_raw(const std::string& path, const RawLayout& layout);

} // namespace ecgtool
