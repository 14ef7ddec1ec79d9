// Filter outputs held to committed bytes: FIdAll and SetData over a spread
// of parameters, on synthetic signals and on the real recordings. Each case
// is a name and the digest of its output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "pins/reference_lines.hpp"
#include "support/real_records.hpp"
#include "support/reference_file.hpp"
#include "support/shared_data.hpp"
#include "support/signals.hpp"

namespace ecgdsp::pins {

namespace {

using ecgdsp::testing::noise;

// Outputs of up to this many samples are stored in full, longer ones as a hash.
constexpr std::size_t kFullVector = 64;

// "<count> <v0> <v1> ..." for short outputs, "<count> fnv1a64:<hex>" (over
// the samples as little-endian 16-bit values) for long ones.
std::string digest(const std::vector<short>& v) {
    // The count leads both forms, so a change of length shows even where the samples are hashed.
    std::ostringstream out;
    out << v.size();
    if (v.size() <= kFullVector) {
        for (short s : v) out << ' ' << s;
    } else {
        const std::vector<unsigned char> le = testing::le16_bytes(v);
        out << " fnv1a64:" << testing::fnv1a64_hex(le.data(), le.size());
    }
    return out.str();
}

// The cases fill this by position: {8, 500, 40, 0.5, 0.2, z8} is ch 8, pps 500, lp 40, hp 0.5,
// filtl 0.2. Swapping two fields of one type would still compile and silently change what every
// case runs.
struct FidArgs {
    int ch, pps;
    double lp, hp, filtl;
    std::vector<double> zero;  // empty: no baseline stage
};

// FIdAll filters in place, so x is taken by value: the copy becomes the result, and the caller's
// signal stays unchanged for the next case.
std::vector<short> fid_all(std::vector<short> x, FidArgs a) {
    // The length counts samples over all channels, not frames. The two trailing nulls leave out
    // the progress log and its callback.
    FIdAll(x.data(), static_cast<int>(x.size()), a.ch, a.pps, a.lp, a.hp, a.filtl,
           a.zero.empty() ? nullptr : a.zero.data(), nullptr, nullptr);
    return x;
}

// Also filled by position. block and buf_len count interleaved samples: a block of 400 on 8
// channels is 50 frames.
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
    // One baseline value per channel, missing ones 0. An empty list therefore means zeros here,
    // whereas in fid_all it turns the baseline stage off.
    a.zero.resize(static_cast<std::size_t>(a.ch), 0.0);
    // SetData takes no handle and works on the bank that this call leaves in the library, so the
    // set-up must come first and two streams must not be interleaved.
    SetUpFilters(a.lp, a.hp, a.pps, a.filtl, a.ch, a.zero.data(), a.mode);
    // Both rings start at -1, so a cell that SetData leaves alone differs from one where it wrote
    // 0.
    std::vector<short> raw(static_cast<std::size_t>(a.buf_len), -1), filt = raw;
    // These carry the ring's state from one SetData call to the next and must outlive the loop.
    int filled = 0, pos = 0, total = 0;
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(a.block)) {
        // The last block may be short: 10000 samples in blocks of 13 give 769 full blocks and one
        // of 3.
        const int n = static_cast<int>(std::min(x.size() - at, static_cast<std::size_t>(a.block)));
        short* rp = raw.data();
        short* fp = filt.data();
        // The cast is sound only while SetData just reads its input, since later cases use x
        // again.
        SetData(n, a.doLP, a.doHP, const_cast<short*>(x.data() + at), &rp, &fp, &filled, &pos,
                &total, a.buf_len);
    }
    // The result has 2 * buf_len + 6 values. A ring of 16 gives 38, which digest lists in full; a
    // ring of 40 gives 86, which it hashes.
    std::vector<short> out = raw;
    out.insert(out.end(), filt.begin(), filt.end());
    // Each counter is split into its low and high 16 bits so that none is lost in a short: 70000
    // becomes 4464 and 1.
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
            // Time runs at 500 frames per second whatever pps a case passes. The 50 Hz part
            // repeats every 10 frames, so a filter set up for 250 per second sees it as 25 Hz.
            const double t = static_cast<double>(k) / 500;
            const double s = 300 + 100 * c + 800 * std::sin(6.283185307179586 * 0.3 * t) +
                             150 * std::sin(6.283185307179586 * 50 * t) + n[k * ch + c];
            v[k * ch + c] = static_cast<short>(s);
        }
    return v;
}

Lines synthetic_lines() {
    const std::vector<short> n8 = noise(8 * 3000, 21);
    const std::vector<short> w4 = wavy(2500, 4, 22);
    const std::vector<short> loud = noise(2 * 2000, 23, 32767);
    const std::vector<short> tiny = noise(2 * 20, 24);
    const std::vector<short> short8 = noise(8 * 30, 25);
    // Full-scale square waves: the low-pass overshoots at every edge, so
    // that outputs beyond the 16-bit range meet in-range ones.
    std::vector<short> square(2 * 2000);
    // i / 2 is the frame and i % 2 the channel. Both channels are high for 18 frames, in periods
    // of 37 and 59, so their edges drift apart.
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 2) % (37 + 22 * (i % 2)) < 18 ? 32767 : -32768;
    const std::vector<double> z8 = {0, 100, -100, 5.5, 0, 0, 1e3, -7};
    // These equal the offsets that wavy gives its four channels, 300 + 100 * c.
    const std::vector<double> z4 = {300, 400, 500, 600};
    Lines c;
    auto fid = [&c](std::string name, const std::vector<short>& x, FidArgs a) {
        c.emplace_back("FIdAll/" + name, digest(fid_all(x, a)));
    };
    fid("lp_hp_8ch_500_0.2", n8, {8, 500, 40, 0.5, 0.2, z8});
    fid("lp_only_8ch_500_0.2", n8, {8, 500, 40, 0.5, 0.2, {}});
    fid("hp_only_8ch_500", n8, {8, 500, 0, 0.5, 0.2, z8});
    fid("none_8ch_500", n8, {8, 500, 0, 0.5, 0.2, {}});
    fid("lp_hp_4ch_250_0.3", w4, {4, 250, 30, 0.5, 0.3, z4});
    fid("lp_hp_4ch_1000_0.05", w4, {4, 1000, 100, 1.0, 0.05, z4});
    // Four zeros are not an empty list: the pointer passed is not null, so the baseline stage
    // still runs.
    fid("lp_hp_4ch_360_0.2_zero", w4, {4, 360, 40, 0.5, 0.2, {0, 0, 0, 0}});
    fid("lp_only_4ch_500_0.5", w4, {4, 500, 15, 0.5, 0.5, {}});
    // The four-channel signal is read here as one channel of 10000 samples, so neighbouring
    // samples jump between the offsets.
    fid("lp_hp_1ch_500_one_tap", w4, {1, 500, 40, 0.5, 0.002, {12.5}});
    // pps / hp is 500 / 2000 = 0.25 here, against 1000 in the cases with hp 0.5.
    fid("hp_checked_divisor_below_1", loud, {2, 500, 0, 2000, 0.2, {0, -17.25}});
    fid("lp_hp_loud_saturating", loud, {2, 500, 40, 0.5, 0.2, {0, -17.25}});
    fid("lp_only_square_saturating", square, {2, 500, 40, 0.5, 0.2, {}});
    fid("lp_hp_large_zero_checked", loud, {2, 500, 40, 0.5, 0.2, {1e13, -1e13}});
    fid("short_2ch_10pps_0.7", tiny, {2, 10, 2, 0.5, 0.7, {}});
    fid("short_2ch_10pps_0.7_hp", tiny, {2, 10, 2, 0.5, 0.7, {1, 2}});
    // 30 frames per channel against a filter length of about 0.2 * 500 = 100 frames.
    fid("shorter_than_delay_8ch", short8, {8, 500, 40, 0.5, 0.2, {}});
    // 31 samples on 3 channels are 10 whole frames and one sample over.
    fid("partial_frame_3ch", std::vector<short>(tiny.begin(), tiny.begin() + 31),
        {3, 10, 2, 0.5, 0.7, {4, 5, 6}});

    auto str = [&c](std::string name, const std::vector<short>& x, StreamArgs a) {
        c.emplace_back("SetData/" + name, digest(stream(x, a)));
    };
    // ch, pps, lp, hp, filtl, zero, mode, doLP, doHP, block, ring
    str("lp_hp_8ch_block400", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 1, 1, 400, 30000});
    str("lp_8ch_block1000", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 1, 0, 1000, 30000});
    str("hp_8ch_block8", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 0, 1, 8, 30000});
    str("none_8ch_block400", n8, {8, 500, 40, 0.5, 0.2, z8, 0, 0, 0, 400, 30000});
    str("mode1_8ch_block400", n8, {8, 500, 40, 0.5, 0.2, z8, 1, 0, 0, 400, 30000});
    // Neither 13 nor 777 is a multiple of 4, so blocks end inside a frame and the ring's end does
    // not fall on a frame boundary.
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

} // namespace

Lines filter_synthetic_lines() { return synthetic_lines(); }

Lines filter_record_lines() {

    const testing::RealRecord rec100 = testing::read_wfdb_record(testing::shared_data_dir() + "/100");
    const testing::RealRecord rec01 = testing::read_wfdb_record(testing::shared_data_dir() + "/test01_00s");
    // The cases below fix the channel counts at 2 and 4; another count would misread the
    // interleaving.
    if (rec100.signals != 2 || rec01.signals != 4) throw std::runtime_error("records 100 and test01_00s not readable");
    const std::vector<short>& r100 = rec100.samples;
    const std::vector<short>& r01 = rec01.samples;
    const int pps100 = rec100.rate, pps01 = rec01.rate;
    const std::vector<double> z100 = {1024, 1024}, z01 = {0, 0, 0, 0};
    // The first minute of record 100 for streaming.
    const std::vector<short> m100(r100.begin(), r100.begin() + 2 * 360 * 60);
    Lines c;
    auto fid = [&c](std::string name, const std::vector<short>& x, FidArgs a) {
        c.emplace_back("FIdAll/" + name, digest(fid_all(x, a)));
    };
    auto str = [&c](std::string name, const std::vector<short>& x, StreamArgs a) {
        c.emplace_back("SetData/" + name, digest(stream(x, a)));
    };
    fid("100_lp40_hp0.5_0.2", r100, {2, pps100, 40, 0.5, 0.2, z100});
    fid("100_lp40_0.2", r100, {2, pps100, 40, 0.5, 0.2, {}});
    fid("100_hp0.5", r100, {2, pps100, 0, 0.5, 0.2, z100});
    fid("100_lp25_hp1_0.5", r100, {2, pps100, 25, 1.0, 0.5, z100});
    fid("test01_00s_lp40_hp0.5_0.2", r01, {4, pps01, 40, 0.5, 0.2, z01});
    fid("test01_00s_lp100_hp0.05_0.05", r01, {4, pps01, 100, 0.05, 0.05, z01});
    fid("test01_00s_lp40_0.3", r01, {4, pps01, 40, 0.5, 0.3, {}});
    // One minute of two signals at 360 per second is 43200 samples, so this makes 600 calls of 36
    // frames each.
    str("100_lp_hp_block72", m100, {2, pps100, 40, 0.5, 0.2, z100, 0, 1, 1, 72, 50000});
    str("100_mode1_block720", m100, {2, pps100, 40, 0.5, 0.2, z100, 1, 0, 0, 720, 50000});
    str("test01_00s_lp_block200_wrap", r01, {4, pps01, 40, 0.5, 0.2, z01, 0, 1, 0, 200, 5000});
    str("test01_00s_lp_hp_block200", r01, {4, pps01, 40, 0.5, 0.2, z01, 0, 1, 1, 200, 20000});
    str("test01_00s_mode1_0.1", r01, {4, pps01, 40, 0.5, 0.1, z01, 1, 1, 1, 2000, 20000});
        return c;
}

} // namespace ecgdsp::pins
