// Filter outputs held to committed bytes: FIdAll and SetData over a spread
// of parameters, on synthetic signals and on the real recordings beside the
// repository. Any change of an output byte fails here. tests/data/README.md
// says how the files were made and how to regenerate them.
#include <gtest/gtest.h>

#include "test_signals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"

namespace {

using ecgdsp::testing::noise;

// Outputs of up to this many samples are stored in full, longer ones as a hash.
constexpr std::size_t kFullVector = 64;

std::string fnv1a64(const std::vector<short>& v) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (short s : v) {
        const auto u = static_cast<std::uint16_t>(s);
        for (int b = 0; b < 2; ++b) {
            h ^= (u >> (8 * b)) & 0xffu;
            h *= 0x100000001b3u;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// "<count> <v0> <v1> ..." for short outputs, "<count> fnv1a64:<hex>" (over
// the samples as little-endian 16-bit values) for long ones.
std::string digest(const std::vector<short>& v) {
    std::ostringstream out;
    out << v.size();
    if (v.size() <= kFullVector)
        for (short s : v) out << ' ' << s;
    else
        out << " fnv1a64:" << fnv1a64(v);
    return out.str();
}

using Case = std::pair<std::string, std::function<std::vector<short>()>>;

// Reads the reference file, or with ECGDSP_WRITE_REFERENCE set writes it
// from what the library gives now.
void check_against(const std::string& file, const std::vector<Case>& cases) {
    const std::string path = std::string(ECGDSP_TEST_DATA) + "/" + file;
    if (std::getenv("ECGDSP_WRITE_REFERENCE")) {
        std::ofstream out(path);
        for (const auto& [name, run] : cases) out << name << ' ' << digest(run()) << '\n';
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::map<std::string, std::string> want;
    for (std::string line; std::getline(in, line);) {
        const auto blank = line.find(' ');
        if (blank != std::string::npos) want[line.substr(0, blank)] = line.substr(blank + 1);
    }
    ASSERT_EQ(want.size(), cases.size()) << path << " lists other cases than the test";
    for (const auto& [name, run] : cases) {
        ASSERT_TRUE(want.count(name)) << name << " missing from " << path;
        EXPECT_EQ(digest(run()), want[name]) << name;
    }
}

struct FidArgs {
    int ch, pps;
    double lp, hp, filtl;
    std::vector<double> zero;  // empty: no baseline stage
};

std::vector<short> fid_all(std::vector<short> x, FidArgs a) {
    FIdAll(x.data(), static_cast<int>(x.size()), a.ch, a.pps, a.lp, a.hp, a.filtl,
           a.zero.empty() ? nullptr : a.zero.data(), nullptr, nullptr);
    return x;
}

struct StreamArgs {
    int ch, pps;
    double lp, hp, filtl;
    std::vector<double> zero;
    int mode, doLP, doHP;
    int block;    // samples per SetData call
    int buf_len;  // ring length
};

// Streams x through a new filter bank; returns the raw ring, the filtered
// ring and the final fill, position and total.
std::vector<short> stream(const std::vector<short>& x, StreamArgs a) {
    a.zero.resize(static_cast<std::size_t>(a.ch), 0.0);
    SetUpFilters(a.lp, a.hp, a.pps, a.filtl, a.ch, a.zero.data(), a.mode);
    std::vector<short> raw(static_cast<std::size_t>(a.buf_len), -1), filt = raw;
    int filled = 0, pos = 0, total = 0;
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(a.block)) {
        const int n = static_cast<int>(std::min(x.size() - at, static_cast<std::size_t>(a.block)));
        short* rp = raw.data();
        short* fp = filt.data();
        SetData(n, a.doLP, a.doHP, const_cast<short*>(x.data() + at), &rp, &fp, &filled, &pos,
                &total, a.buf_len);
    }
    std::vector<short> out = raw;
    out.insert(out.end(), filt.begin(), filt.end());
    for (int v : {filled, pos, total}) {
        out.push_back(static_cast<short>(v & 0xffff));
        out.push_back(static_cast<short>(v >> 16));
    }
    return out;
}

// A smooth ECG-like test signal: slow wander, a 50 Hz component and
// noise, around an offset.
std::vector<short> wavy(std::size_t frames, int ch, unsigned seed) {
    std::vector<short> n = noise(frames * static_cast<std::size_t>(ch), seed, 200);
    std::vector<short> v(n.size());
    for (std::size_t k = 0; k < frames; ++k)
        for (int c = 0; c < ch; ++c) {
            const double t = static_cast<double>(k) / 500;
            const double s = 300 + 100 * c + 800 * std::sin(6.283185307179586 * 0.3 * t) +
                             150 * std::sin(6.283185307179586 * 50 * t) + n[k * ch + c];
            v[k * ch + c] = static_cast<short>(s);
        }
    return v;
}

std::vector<Case> synthetic_cases() {
    const std::vector<short> n8 = noise(8 * 3000, 21);
    const std::vector<short> w4 = wavy(2500, 4, 22);
    const std::vector<short> loud = noise(2 * 2000, 23, 32767);
    const std::vector<short> tiny = noise(2 * 20, 24);
    const std::vector<short> short8 = noise(8 * 30, 25);
    // Full-scale square waves: the low-pass overshoots at every edge, so
    // that outputs beyond the 16-bit range meet in-range ones.
    std::vector<short> square(2 * 2000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 2) % (37 + 22 * (i % 2)) < 18 ? 32767 : -32768;
    const std::vector<double> z8 = {0, 100, -100, 5.5, 0, 0, 1e3, -7};
    const std::vector<double> z4 = {300, 400, 500, 600};
    std::vector<Case> c;
    auto fid = [&c](std::string name, const std::vector<short>& x, FidArgs a) {
        c.emplace_back("FIdAll/" + name, [x, a] { return fid_all(x, a); });
    };
    fid("lp_hp_8ch_500_0.2", n8, {8, 500, 40, 0.5, 0.2, z8});
    fid("lp_only_8ch_500_0.2", n8, {8, 500, 40, 0.5, 0.2, {}});
    fid("hp_only_8ch_500", n8, {8, 500, 0, 0.5, 0.2, z8});
    fid("none_8ch_500", n8, {8, 500, 0, 0.5, 0.2, {}});
    fid("lp_hp_4ch_250_0.3", w4, {4, 250, 30, 0.5, 0.3, z4});
    fid("lp_hp_4ch_1000_0.05", w4, {4, 1000, 100, 1.0, 0.05, z4});
    fid("lp_hp_4ch_360_0.2_zero", w4, {4, 360, 40, 0.5, 0.2, {0, 0, 0, 0}});
    fid("lp_only_4ch_500_0.5", w4, {4, 500, 15, 0.5, 0.5, {}});
    fid("lp_hp_1ch_500_one_tap", w4, {1, 500, 40, 0.5, 0.002, {12.5}});
    fid("hp_checked_divisor_below_1", loud, {2, 500, 0, 2000, 0.2, {0, -17.25}});
    fid("lp_hp_loud_saturating", loud, {2, 500, 40, 0.5, 0.2, {0, -17.25}});
    fid("lp_only_square_saturating", square, {2, 500, 40, 0.5, 0.2, {}});
    fid("lp_hp_large_zero_checked", loud, {2, 500, 40, 0.5, 0.2, {1e13, -1e13}});
    fid("short_2ch_10pps_0.7", tiny, {2, 10, 2, 0.5, 0.7, {}});
    fid("short_2ch_10pps_0.7_hp", tiny, {2, 10, 2, 0.5, 0.7, {1, 2}});
    fid("shorter_than_delay_8ch", short8, {8, 500, 40, 0.5, 0.2, {}});
    fid("partial_frame_3ch", std::vector<short>(tiny.begin(), tiny.begin() + 31),
        {3, 10, 2, 0.5, 0.7, {4, 5, 6}});

    auto str = [&c](std::string name, const std::vector<short>& x, StreamArgs a) {
        c.emplace_back("SetData/" + name, [x, a] { return stream(x, a); });
    };
    // ch, pps, lp, hp, filtl, zero, mode, doLP, doHP, block, ring
    str("lp_hp_8ch_block400", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 1, 1, 400, 30000});
    str("lp_8ch_block1000", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 1, 0, 1000, 30000});
    str("hp_8ch_block8", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 0, 1, 8, 30000});
    str("none_8ch_block400", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 0, 0, 400, 30000});
    str("mode1_8ch_block400", n8, {8, 500, 40, 0.5, 0.2, z8, 1, 0, 0, 400, 30000});
    str("mode1_4ch_block13_wrap", w4, {4, 360, 40, 0.5, 0.3, z4, 1, 1, 1, 13, 777});
    str("lp_hp_4ch_250_0.05_block100", w4, {4, 250, 30, 0.5, 0.05, z4, 0, 1, 1, 100, 10000});
    str("lp_hp_4ch_1000_0.2_wrap", w4, {4, 1000, 100, 1.0, 0.2, {}, 0, 1, 1, 250, 1001});
    str("lp_hp_1ch_even_taps", w4, {1, 500, 40, 0.5, 0.1, {300}, 0, 1, 1, 64, 10000});
    str("hp_checked_small_divisor", loud, {2, 500, 40, 200, 0.2, {3.5, -120}, 0, 1, 1, 500, 4000});
    str("mode1_checked_small_divisor", loud, {2, 500, 40, 200, 0.05, {3.5, -120}, 1, 0, 0, 500, 4000});
    str("lp_hp_loud_saturating", loud, {2, 500, 40, 0.5, 0.2, {0, -17.25}, 0, 1, 1, 1000, 4000});
    str("lp_hp_large_zero_checked", loud, {2, 500, 40, 0.5, 0.2, {1e13, -1e13}, 0, 1, 1, 1000, 4000});
    str("short_2ch_10pps", tiny, {2, 10, 2, 0.5, 0.7, {1, 2}, 0, 1, 1, 6, 16});
    str("short_mode1_3ch_partial_frames", tiny, {3, 10, 2, 0.5, 0.7, {1, 2, 3}, 1, 0, 0, 7, 40});
    return c;
}

// A WFDB record of format 16 or 212 as interleaved samples; empty when it
// cannot be read.
std::vector<short> read_record(const std::string& base, int* ch, int* pps) {
    std::ifstream hea(base + ".hea");
    std::string line;
    int frames = 0;
    int format = 0;
    while (std::getline(hea, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, file;
        if (frames == 0) {
            fields >> name >> *ch >> *pps >> frames;
        } else {
            fields >> file >> format;
            break;
        }
    }
    std::ifstream dat(base + ".dat", std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(dat)), {});
    std::vector<short> v;
    const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(*ch);
    if (format == 16 && b.size() >= 2 * n)
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(static_cast<short>(b[2 * i] | b[2 * i + 1] << 8));
    if (format == 212 && b.size() >= (n + 1) / 2 * 3)
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* p = &b[i / 2 * 3];
            int s = i % 2 == 0 ? p[0] | (p[1] & 0x0f) << 8 : p[2] | (p[1] & 0xf0) << 4;
            v.push_back(static_cast<short>(s >= 2048 ? s - 4096 : s));
        }
    return v;
}

} // namespace

TEST(FilterReference, SyntheticSignalsKeepTheirBytes) {
    check_against("filter_synthetic.txt", synthetic_cases());
}

TEST(FilterReference, RealRecordingsKeepTheirBytes) {
    const std::string dir = ECGDSP_SHARED_DATA;
    int ch100 = 0, pps100 = 0, ch01 = 0, pps01 = 0;
    const std::vector<short> r100 = read_record(dir + "/100", &ch100, &pps100);
    const std::vector<short> r01 = read_record(dir + "/test01_00s", &ch01, &pps01);
    if (r100.empty() || r01.empty()) GTEST_SKIP() << "no recordings in " << dir;
    ASSERT_EQ(ch100, 2);
    ASSERT_EQ(ch01, 4);
    const std::vector<double> z100 = {1024, 1024}, z01 = {0, 0, 0, 0};
    // The first minute of record 100 for streaming.
    const std::vector<short> m100(r100.begin(), r100.begin() + 2 * 360 * 60);
    std::vector<Case> c;
    auto fid = [&c](std::string name, const std::vector<short>& x, FidArgs a) {
        c.emplace_back("FIdAll/" + name, [x, a] { return fid_all(x, a); });
    };
    auto str = [&c](std::string name, const std::vector<short>& x, StreamArgs a) {
        c.emplace_back("SetData/" + name, [x, a] { return stream(x, a); });
    };
    fid("100_lp40_hp0.5_0.2", r100, {2, pps100, 40, 0.5, 0.2, z100});
    fid("100_lp40_0.2", r100, {2, pps100, 40, 0.5, 0.2, {}});
    fid("100_hp0.5", r100, {2, pps100, 0, 0.5, 0.2, z100});
    fid("100_lp25_hp1_0.5", r100, {2, pps100, 25, 1.0, 0.5, z100});
    fid("test01_00s_lp40_hp0.5_0.2", r01, {4, pps01, 40, 0.5, 0.2, z01});
    fid("test01_00s_lp100_hp0.05_0.05", r01, {4, pps01, 100, 0.05, 0.05, z01});
    fid("test01_00s_lp40_0.3", r01, {4, pps01, 40, 0.5, 0.3, {}});
    str("100_lp_hp_block72", m100, {2, pps100, 40, 0.5, 0.2, z100, 0, 1, 1, 72, 50000});
    str("100_mode1_block720", m100, {2, pps100, 40, 0.5, 0.2, z100, 1, 0, 0, 720, 50000});
    str("test01_00s_lp_block200_wrap", r01, {4, pps01, 40, 0.5, 0.2, z01, 0, 1, 0, 200, 5000});
    str("test01_00s_lp_hp_block200", r01, {4, pps01, 40, 0.5, 0.2, z01, 0, 1, 1, 200, 20000});
    str("test01_00s_mode1_0.1", r01, {4, pps01, 40, 0.5, 0.1, z01, 1, 1, 1, 2000, 20000});
    check_against("filter_records.txt", c);
}
