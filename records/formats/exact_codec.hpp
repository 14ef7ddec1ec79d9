// The adaptive exact coding of one record (the exact-samples container
// version that follows version 5): the decoded record is the samples
// themselves, bit for bit, at any width up to 32 bits. A record is coded
// on its own, channel after channel, so it needs no other record.
//
// Each channel is constant, verbatim or predicted in three stages: a
// reference made of earlier channels with half-integer weights (III, aVR,
// aVL and aVF of a 12-lead record leave only their rounding), a fixed
// predictor of order 0 to 2, and a sign-sign LMS filter in integers over
// the last 16 residuals and the first differences of up to four earlier
// channels around the same frame (a beat shows in every lead at once).
// What is left is range coded bit by bit with adaptive probabilities whose
// context is the recent residuals' size. The layout, and what the decoder
// refuses, are specified in docs/container-format.md ("Exact samples,
// adaptive").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"

namespace ecgtool {

// The most samples (frames times channels) one coded record may hold.
constexpr std::uint64_t kMaxExactRecordSamples = std::uint64_t{1} << 25;

// Codes records; keeps its working arrays from record to record.
class ExactEncoder {
public:
    // The coded form of `frames` frames of `channels` interleaved samples.
    Bytes encode(const std::int32_t* samples, std::uint32_t frames, int channels);

private:
    std::vector<std::int32_t> column_;
    std::vector<std::vector<std::int16_t>> diffs_;
    std::vector<std::vector<std::int64_t>> second_;
    std::vector<std::vector<std::int32_t>> second32_;
    std::vector<std::vector<std::int16_t>> second16_;
    Bytes coded_[2], raw_[2]; // of the best coding so far and of the one tried
};

// Decodes records; keeps its working arrays from record to record.
class ExactDecoder {
public:
    // The `frames` frames of `channels` samples of a coded record into
    // out. Returns "" or the problem ("channel 3: ...").
    std::string decode(const std::uint8_t* coded, std::size_t size, std::uint32_t frames, int channels,
                       std::vector<std::int32_t>& out);
    // The coded bytes of each channel in the last record decoded.
    const std::vector<std::uint64_t>& channel_bytes() const { return channel_bytes_; }

private:
    std::vector<std::uint64_t> channel_bytes_;
    std::vector<std::vector<std::int16_t>> diffs_;
};

// The most frames a coded record may hold for `channels`: the memory a
// record may ask of the decoder.
std::uint64_t exact_frames_bound(int channels);

} // namespace ecgtool
