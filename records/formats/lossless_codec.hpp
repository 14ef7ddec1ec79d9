// The exact coding of one record of 16-bit samples (the lossless container
// version): the decoded record is the samples themselves, bit for bit. A
// record is coded on its own, so it needs no other record to be read.
//
// Blocks of kLosslessBlockFrames frames, each channel constant, verbatim or
// predicted: a reference made of earlier channels with half-integer weights
// (so that III, aVR, aVL and aVF of a 12-lead record leave only their
// rounding), a linear predictor and adaptive Rice codes, or a binary range
// coder (formats/range_coder.hpp) for residuals of a few units. The layout, and
// what the decoder refuses, are specified in docs/container-format.md
// ("Exact samples").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"

namespace ecgtool {

constexpr std::uint32_t kLosslessBlockFrames = 4096;
constexpr int kMaxLosslessOrder = 32;
constexpr std::int64_t kLosslessPredictionLimit = std::int64_t{1} << 20;
// The most samples (frames times channels) one coded record may hold: the
// memory a record may ask of the decoder.
constexpr std::uint64_t kMaxLosslessRecordSamples = std::uint64_t{1} << 25;

// Codes records; keeps its working arrays from record to record.
class LosslessEncoder {
public:
    // The coded form of `frames` frames of `channels` interleaved samples.
    Bytes encode(const std::int16_t* samples, std::uint32_t frames, int channels);

private:
    std::vector<std::int32_t> y_;
    std::vector<std::uint32_t> u_prev_, u_, kept_u_;
    Bytes trial_, range_trial_;
};

// Decodes records; keeps its working arrays from record to record.
class LosslessDecoder {
public:
    // The `frames` frames of `channels` samples of a coded record into out.
    // Returns "" or the problem ("lossless block 2, channel 3: ...").
    std::string decode(const std::uint8_t* coded, std::size_t size, std::uint32_t frames, int channels,
                       std::vector<std::int16_t>& out);
    // The coded bytes of each channel in the last record decoded, over
    // all its blocks: what each lead costs.
    const std::vector<std::uint64_t>& channel_bytes() const { return channel_bytes_; }

private:
    std::vector<std::uint64_t> channel_bytes_;
    std::vector<std::int32_t> y_;
    std::vector<std::uint32_t> u_prev_, u_;
};

// The most frames a coded record of `size` bytes can hold for `channels`.
std::uint64_t lossless_frames_bound(std::size_t size, int channels);

} // namespace ecgtool
