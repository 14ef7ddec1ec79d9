// What a packed file holds against what it was made from: the sizes that
// pack and roundtrip report, and their ratios.
#pragma once

#include <cstdint>
#include <limits>

#include "records/model/leads.hpp"

namespace ecgtool {

struct CompressionFigures {
    int real_leads = 0;
    std::uint64_t real_bytes = 0;   // the real leads' samples at 16 bits
    // The real leads' samples at the width the container keeps them at
    // (16, 24 or 32 bits each) where some are wider than 16 bits; 0 else.
    std::uint64_t wide_bytes = 0;
    std::uint64_t eight_bytes = 0;  // the 8-channel records the compressor takes, at 16 bits
    std::uint64_t packed_bytes = 0; // the packed blocks the compressor gives
    std::uint64_t file_bytes = 0;   // the container file
    std::uint64_t input_bytes = 0;  // the input's files; 0 = none (a synthetic ECG)
    int container_version = 0;
    int level = 0; // the zstd level of version 3

    // A record of `frames` frames that packed into `packed` bytes.
    void add_record(std::uint64_t frames, std::uint64_t packed) {
        eight_bytes += frames * kRecordChannels * 2, packed_bytes += packed;
    }

    // x:1 of each size against the container file; NaN where a size is 0.
    double against_real() const { return ratio(real_bytes, file_bytes); }
    double against_wide() const { return ratio(wide_bytes, file_bytes); }
    double against_eight() const { return ratio(eight_bytes, file_bytes); }
    double against_input() const { return ratio(input_bytes, file_bytes); }
    // The compressor's own ratio: 8-channel records against packed blocks.
    double packing() const { return ratio(eight_bytes, packed_bytes); }

private:
    static double ratio(std::uint64_t a, std::uint64_t b) {
        if (a == 0 || b == 0) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(a) / static_cast<double>(b);
    }
};

} // namespace ecgtool
