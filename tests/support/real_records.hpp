// The real recordings of ../shared/data as 16-bit digital samples, the ADC
// zero taken off, interleaved by frame. Only for tests: the readers know
// just the two records and their signal formats. Where the directory does
// not exist, available() is false and the tests that need it skip.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace ecgdsp::testing {

struct RealRecord {
    int signals = 0;
    int rate = 0;                // samples per second of each signal
    std::vector<short> samples;  // frames * signals, interleaved
    int frames() const { return signals > 0 ? static_cast<int>(samples.size()) / signals : 0; }
};

inline std::string shared_data_dir() {
#ifdef ECGDSP_SHARED_DATA
    return ECGDSP_SHARED_DATA;
#else
    return "../shared/data";
#endif
}

inline std::vector<unsigned char> read_file(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

inline bool real_records_available() {
    std::FILE* f = std::fopen((shared_data_dir() + "/100.hea").c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// MIT-BIH record 100: 2 signals at 360 Hz, format 212 (two 12-bit two's
// complement samples in three bytes), ADC zero 1024 for both.
inline RealRecord record_100() {
    const std::vector<unsigned char> b = read_file(shared_data_dir() + "/100.dat");
    RealRecord r{2, 360, {}};
    auto s12 = [](int v) { return static_cast<short>(v >= 2048 ? v - 4096 : v); };
    for (std::size_t i = 0; i + 2 < b.size(); i += 3) {
        r.samples.push_back(static_cast<short>(s12(b[i] | ((b[i + 1] & 0x0f) << 8)) - 1024));
        r.samples.push_back(static_cast<short>(s12(b[i + 2] | ((b[i + 1] & 0xf0) << 4)) - 1024));
    }
    return r;
}

// test01_00s: 4 signals at 500 Hz, format 16 (little-endian), ADC zero 0.
inline RealRecord record_test01_00s() {
    const std::vector<unsigned char> b = read_file(shared_data_dir() + "/test01_00s.dat");
    RealRecord r{4, 500, {}};
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        r.samples.push_back(static_cast<short>(b[i] | (b[i + 1] << 8)));
    return r;
}

// frames frames of an 8-channel record block: channel c carries signal
// c mod signals of the recording, from its first frame on.
inline std::vector<short> as_eight_channels(const RealRecord& r, int frames) {
    std::vector<short> block(static_cast<std::size_t>(frames) * 8);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < 8; ++c)
            block[static_cast<std::size_t>(8 * k + c)] =
                r.samples[static_cast<std::size_t>(k * r.signals + c % r.signals)];
    return block;
}

} // namespace ecgdsp::testing
