// A small WFDB record of values wider than 16 bits, written into a scratch
// directory: signal "a" in format 24 (w.d0), "b" in format 32 (w.d1), each
// with its own calibration, a comment line before each signal's line, one
// missing value in each and values across their whole width.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace ecgtool::test {

struct WideRecord {
    static constexpr int kFrames = 300;
    static constexpr int kRate = 250;
    std::vector<std::int32_t> a, b; // the values as read; INT32_MIN where missing
};

inline WideRecord put_wide_record(const ScratchDir& dir) {
    WideRecord r;
    std::string d0, d1;
    for (int i = 0; i < WideRecord::kFrames; ++i) {
        // Steps below 256 and 65536 that the 16-bit view drops, and each
        // format's extremes.
        constexpr std::int32_t kMissing = std::numeric_limits<std::int32_t>::min();
        const std::int32_t a = i == 7     ? kMissing
                               : i == 100 ? -8388607
                               : i == 101 ? 8388607
                                          : (i * 7919 % 16001 - 8000) * 1000 + i % 251;
        const std::int32_t b = i == 150   ? kMissing
                               : i == 200 ? std::numeric_limits<std::int32_t>::max()
                               : i == 201 ? kMissing + 1
                                          : (i * 104729 % 40001 - 20000) * 100003 + i * 3;
        r.a.push_back(a), r.b.push_back(b);
        // Format 24 holds the missing value as -2^23.
        const auto a24 = static_cast<std::uint32_t>(i == 7 ? -8388608 : a);
        for (int k = 0; k < 3; ++k) d0 += static_cast<char>(a24 >> (8 * k) & 0xFF);
        for (int k = 0; k < 4; ++k) d1 += static_cast<char>(static_cast<std::uint32_t>(b) >> (8 * k) & 0xFF);
    }
    put_file(dir / "w.hea", "w 2 250 300\n"
                            "# before a\n"
                            "w.d0 24 1000(10)/uV 24 5 0 0 0 a\n"
                            "# before b\n"
                            "w.d1 32 2000(-7)/mV 32 0 0 0 0 b\n"
                            "# after\n");
    put_file(dir / "w.d0", d0);
    put_file(dir / "w.d1", d1);
    return r;
}

} // namespace ecgtool::test
