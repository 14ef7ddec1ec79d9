// The exact coding of one record of 16-bit samples (the lossless container
// version): the decoded record is the samples themselves, bit for bit. A
// record is coded on its own, so it needs no other record to be read.
//
// A record of F frames of C channels (interleaved) is cut into blocks of
// kLosslessBlockFrames frames (the last shorter), and each block into its
// channels, in channel order. Channel c of a block is, from a byte boundary:
//
//   u8 kind   0: constant, then i16 the value
//             1: verbatim, then the block's values as i16
//             2: predicted, residuals Rice coded, as follows
//             3: predicted, residuals range coded: as 2, but in place of k0
//                and the bits a u32 length and that many bytes of a binary
//                range coder (formats/range_coder.hpp) over each mapped
//                residual u: "u is 0" in its context, then for u > 0 as
//                many ones as u has bits after its leading one, and a zero
//                (each at its own probability, the 24th and later sharing
//                one; no zero after 31), u's second bit at the probability
//                of its length, the bits after it at even odds. Context: the parity of
//                wa x_a + wb x_b (0 without a reference) times 3, plus 0, 1
//                or 2 for the residual before (0; 1 or 2; more). Every
//                probability starts at a half.
//   u8 a, u8 b, i8 wa, i8 wb
//             the reference: d = (wa x_a + wb x_b) >> 1 (arithmetic shift),
//             x_a, x_b the same frame of the channels a and b, both before
//             c (a = 255: no reference, d = 0; b = 255: wb x_b left out);
//             the weights count halves, -8 .. 8. The channel is coded as
//             y = x - d: a lead that is (nearly) a sum of others, as III,
//             aVR, aVL and aVF of a 12-lead record are, leaves only its
//             rounding in y.
//   u8 order p (0 .. kMaxLosslessOrder), u8 shift s (0 .. 20),
//   i16 q_1 .. q_p
//             the predictor of y: P = (q_1 y[n-1] + ... + q_p y[n-p]) >> s,
//             over the frames before n in the record (their y taken with
//             this block's reference); within the record's first p frames
//             the fixed predictor of order min(n, 2) (0, y[n-1],
//             2 y[n-1] - y[n-2]) stands instead. P is held to
//             +-kLosslessPredictionLimit.
//   u8 k0     the Rice parameter the residual coding starts from
//   bits      each residual e = y - P, zig-zag mapped (0, -1, 1, -2 ... as
//             0, 1, 2, 3 ...), Rice coded with the parameter k of its
//             context, most significant bit first; a quotient of 24 or
//             more is written as 24 zeros, a one and the 32-bit value.
//             Context: 0 for channel 0; otherwise the previous channel's
//             mapped residual at the same frame against that channel's
//             block mean m (u <= m / 2: 0, u <= 2 m: 1, else 2; a
//             constant or verbatim previous channel counts as 1). Each
//             context keeps a sum A and a count N, both starting at 8 <<
//             k0 and 8; k is the least with N << k >= A, and after each
//             value A += u, N += 1, both halved when N reaches 16.
//             The bits end on a byte boundary (zeros after them).
//
// Nothing follows the last block. The decoder refuses (with the problem in
// a text) a kind, reference, order, shift or weight out of range, bits that
// run out, a value that leaves the 16-bit range, and bytes left over; the
// frames a record may claim are bounded by its bytes (every channel of a
// block takes at least two bytes) and by kMaxLosslessRecordSamples, checked
// before anything is allocated.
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
