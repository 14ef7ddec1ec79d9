// WFDB records written by other tools (../shared/data/wfdb): every signal
// format, FLAC, samples per frame, skew, multi-segment layouts. Each is
// checked against what its writer stated (the header's first value and
// 16-bit checksum of every signal, summed here from the samples read) and
// against the same signal stored another way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "records/base/error.hpp"
#include "records/formats/wfdb.hpp"
#include "records/formats/wfdb_samples.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

const std::string kWfdb = std::string(ECGDSP_SHARED_DATA) + "/wfdb";

using ecgdsp::testing::wfdb_data_present;

// A record's samples at full width, every frame.
struct Whole {
    WfdbHeader header; // the record's (a multi-segment record's layout)
    std::vector<std::size_t> starts;
    std::size_t frame_samples = 0;
    long long frames = 0;
    std::vector<std::int32_t> samples;
    std::vector<std::string> notes;

    // Signal s's samples in order (several per frame where it has them).
    std::vector<std::int32_t> signal(std::size_t s) const {
        std::vector<std::int32_t> out;
        const auto spf = static_cast<std::size_t>(header.signals[s].samples_per_frame);
        for (long long f = 0; f < frames; ++f) {
            const std::int32_t* p = samples.data() + static_cast<std::size_t>(f) * frame_samples + starts[s];
            out.insert(out.end(), p, p + spf);
        }
        return out;
    }
};

// unskewed: each signal as its file holds it (skew 0), as the writer sums
// it.
Whole read_whole(const std::string& record, bool unskewed = false) {
    std::string origin;
    WfdbHeader h = read_wfdb_header(record, &origin);
    if (unskewed) {
        for (auto& s : h.signals) s.skew = 0;
    }
    const auto files = wfdb_disk_files(record, false);
    WfdbSamples s(h, origin, *files);
    Whole w;
    w.header = s.header();
    w.starts = s.signal_starts();
    w.frame_samples = s.frame_samples();
    w.frames = s.frames();
    w.samples.resize(static_cast<std::size_t>(w.frames) * w.frame_samples);
    // In uneven pieces, as a streaming reader asks.
    for (long long at = 0; at < w.frames;) {
        const auto n = static_cast<std::size_t>(std::min<long long>(w.frames - at, 1237));
        s.read(at, n, w.samples.data() + static_cast<std::size_t>(at) * w.frame_samples);
        at += static_cast<long long>(n);
    }
    w.notes = s.notes();
    return w;
}

// The first value and checksum the header's writer gives each signal,
// read here from its text (field 5 and 6 after the file name and format).
struct Stated {
    int init, checksum;
};

std::vector<Stated> stated(const std::string& hea) {
    std::ifstream in(hea);
    std::vector<Stated> out;
    std::string line;
    bool record_line = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (record_line) {
            record_line = false;
            continue;
        }
        std::istringstream f(line);
        std::string file, format, gain, resolution, zero;
        Stated s{};
        f >> file >> format >> gain >> resolution >> zero >> s.init >> s.checksum;
        out.push_back(s);
    }
    return out;
}

// The raw value that the reader gives as missing, for the sums.
std::int32_t stored(std::int32_t v, int format) {
    if (v != kWfdbMissing) return v;
    switch (format) {
    case 8:
    case 80:
    case 508: return -128;
    case 212: return -2048;
    case 310:
    case 311: return -512;
    case 24:
    case 524: return -8388608;
    case 32: return kWfdbMissing;
    default: return -32768;
    }
}

// init_stated: the header's first values are the signals' (the copies of
// test01_00s with signals regrouped keep the original header's).
void expect_as_stated(const std::string& record, bool init_stated = true) {
    SCOPED_TRACE(record);
    const Whole w = read_whole(kWfdb + "/" + record, true);
    const std::vector<Stated> want = stated(kWfdb + "/" + record + ".hea");
    ASSERT_EQ(want.size(), w.header.signals.size());
    for (std::size_t s = 0; s < want.size(); ++s) {
        SCOPED_TRACE(s);
        const std::vector<std::int32_t> v = w.signal(s);
        ASSERT_FALSE(v.empty());
        std::uint16_t sum = 0;
        for (std::int32_t x : v)
            sum = static_cast<std::uint16_t>(sum + static_cast<std::uint32_t>(stored(x, w.header.signals[s].format)));
        EXPECT_EQ(static_cast<std::int16_t>(sum),
                  static_cast<std::int16_t>(static_cast<std::uint16_t>(want[s].checksum)));
        // (A writer states 0 where the first sample is missing.)
        if (init_stated && v.front() != kWfdbMissing) {
            EXPECT_EQ(v.front(), want[s].init);
        }
    }
    EXPECT_TRUE(w.notes.empty()) << w.notes.front();
}

TEST(WfdbRecords, EveryFormatGivesTheValuesItsWriterStated) {
    if (!wfdb_data_present()) GTEST_SKIP() << "no " << kWfdb;
    for (const char* r : {"binformats", "flacformats", "flac_3_constant", "mixedsignals", "03700181", "test01_00s_skew",
                          "multi-segment/041s/041s01", "multi-segment/041s/041s02", "multi-segment/s25047/3234460_0001",
                          "multi-segment/s25047/3234460_0018", "multi-segment/s25047/s25047-2704-05-04-10-44n"}) {
        expect_as_stated(r);
    }
    expect_as_stated("test01_00s_frame", false);
    expect_as_stated("test01_00s_skewframe", false);
    const Whole w = read_whole(kWfdb + "/binformats");
    EXPECT_EQ(w.frames, 499);
    const Whole c = read_whole(kWfdb + "/flac_3_constant");
    EXPECT_EQ(c.frames, 5600000);
    for (std::size_t s = 0; s < 3; ++s) {
        const auto v = c.signal(s);
        EXPECT_EQ(std::count(v.begin(), v.end(), v.front()), static_cast<long>(v.size())) << "constant";
    }
}

// The same signal as FLAC (516) and as format 16, read the same.
TEST(WfdbRecords, FlacAndBinaryFormatsOfOneSignalAgree) {
    if (!wfdb_data_present()) GTEST_SKIP() << "no " << kWfdb;
    const Whole bin = read_whole(kWfdb + "/binformats"), flac = read_whole(kWfdb + "/flacformats");
    EXPECT_EQ(flac.signal(1), bin.signal(1));
    // Formats 16, 61 and 160 hold one signal, each a step apart.
    const auto a = bin.signal(1), b = bin.signal(2), c = bin.signal(4);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(b[i], a[i] + 1) << i;
        ASSERT_EQ(c[i], a[i] + 3) << i;
    }
}

// Skew and samples per frame over test01_00s.dat: what the plain record's
// signals give, moved or regrouped.
TEST(WfdbRecords, SkewAndSamplesPerFrameRegroupThePlainRecord) {
    if (!wfdb_data_present()) GTEST_SKIP() << "no " << kWfdb;
    const Whole plain = read_whole(std::string(ECGDSP_SHARED_DATA) + "/test01_00s");
    const Whole skew = read_whole(kWfdb + "/test01_00s_skew");
    const auto ecg2 = plain.signal(1), skewed = skew.signal(1);
    ASSERT_EQ(skewed.size(), 4000u);
    for (std::size_t t = 0; t + 3 < 4000; ++t) ASSERT_EQ(skewed[t], ecg2[t + 3]) << t;
    for (std::size_t t = 3997; t < 4000; ++t) EXPECT_EQ(skewed[t], kWfdbMissing) << "beyond the file";
    EXPECT_EQ(skew.signal(0), plain.signal(0));
    const Whole frame = read_whole(kWfdb + "/test01_00s_frame");
    const auto two = frame.signal(1), ecg3 = plain.signal(2), ecg4 = plain.signal(3);
    ASSERT_EQ(two.size(), 8000u);
    for (std::size_t t = 0; t < 4000; ++t) {
        ASSERT_EQ(two[2 * t], ecg2[t]);
        ASSERT_EQ(two[2 * t + 1], ecg3[t]);
    }
    EXPECT_EQ(frame.signal(2), ecg4);
}

// A fixed layout is its segments one after the other; a variable layout
// puts each segment's signals where the layout has them, with gaps for
// null segments and for signals a segment lacks.
TEST(WfdbRecords, MultiSegmentRecordsAreTheirSegmentsInTheirLayout) {
    if (!wfdb_data_present()) GTEST_SKIP() << "no " << kWfdb;
    const std::string dir = kWfdb + "/multi-segment/";
    const Whole fixed = read_whole(dir + "041s/041s");
    const Whole one = read_whole(dir + "041s/041s01"), two = read_whole(dir + "041s/041s02");
    ASSERT_EQ(fixed.frames, 2000);
    std::vector<std::int32_t> both = one.samples;
    both.insert(both.end(), two.samples.begin(), two.samples.end());
    EXPECT_EQ(fixed.samples, both);

    const Whole var = read_whole(dir + "s25047/s25047-2704-05-04-10-44");
    ASSERT_EQ(var.frames, 543240);
    ASSERT_EQ(var.header.signals.size(), 3u);
    EXPECT_EQ(var.header.signals[2].info.name, "ABP");
    const auto ii = var.signal(0), abp = var.signal(2);
    // The null segment: 25740 frames of nothing.
    EXPECT_EQ(std::count(ii.begin(), ii.begin() + 25740, kWfdbMissing), 25740);
    // Segment 1 has the layout's gain for II: its samples as they are.
    const Whole s1 = read_whole(dir + "s25047/3234460_0001");
    const auto s1_ii = s1.signal(0);
    EXPECT_TRUE(std::equal(s1_ii.begin(), s1_ii.end(), ii.begin() + 25740));
    // Its V has gain 67, the layout's 86: rescaled.
    const Whole s3 = read_whole(dir + "s25047/3234460_0003");
    const long long s3_at = 25740 + 28637 + 4;
    EXPECT_EQ(var.signal(1)[static_cast<std::size_t>(s3_at)], s3.signal(1)[0]);
    EXPECT_EQ(var.signal(0)[static_cast<std::size_t>(s3_at)], std::lround(s3.signal(0)[0] * 86.0 / 67.0));
    // ABP first comes in segment 17.
    const long long abp_from = 543240 - 93975 - 3525;
    EXPECT_EQ(std::count(abp.begin(), abp.begin() + abp_from, kWfdbMissing), abp_from);
    const Whole s18 = read_whole(dir + "s25047/3234460_0018");
    // 1.25(-100) in both: the samples as they are.
    EXPECT_TRUE(std::equal(abp.end() - 93975, abp.end(), s18.signal(2).begin()));
    EXPECT_FALSE(var.notes.empty()); // the rescaled signals are told
}

// Reading from anywhere gives what a read from the start gives there.
TEST(WfdbRecords, ReadsFromAnyFrameMatchTheWholeRead) {
    if (!wfdb_data_present()) GTEST_SKIP() << "no " << kWfdb;
    for (const char* r :
         {"binformats", "mixedsignals", "multi-segment/s25047/s25047-2704-05-04-10-44", "test01_00s_skew"}) {
        SCOPED_TRACE(r);
        const Whole w = read_whole(kWfdb + "/" + r);
        std::string origin;
        const WfdbHeader h = read_wfdb_header(kWfdb + "/" + r, &origin);
        const auto files = wfdb_disk_files(kWfdb + "/" + r, false);
        WfdbSamples s(h, origin, *files);
        for (long long at : {w.frames - 1, 0LL, w.frames / 3, w.frames / 2 + 1, 7LL}) {
            const auto n = static_cast<std::size_t>(std::min<long long>(5, w.frames - at));
            std::vector<std::int32_t> got(n * w.frame_samples);
            s.read(at, n, got.data());
            EXPECT_TRUE(std::equal(got.begin(), got.end(),
                                   w.samples.begin() + static_cast<long>(at) * static_cast<long>(w.frame_samples)))
                << at;
        }
    }
}

// As a recording: the leads at one rate, wider values shifted to 16 bits
// with their gain, a rate that is not whole kept exactly.
TEST(WfdbRecords, RecordingsTakeTheLeadsAtOneRate) {
    if (!wfdb_data_present()) GTEST_SKIP() << "no " << kWfdb;
    std::vector<std::string> notes;
    const Recording mixed = read_wfdb(kWfdb + "/mixedsignals", &notes);
    ASSERT_EQ(mixed.channel_count(), 3);
    EXPECT_EQ(mixed.channels[2].name, "V");
    EXPECT_EQ(mixed.frames(), 14400u * 4);
    EXPECT_EQ(mixed.rate, 250);
    EXPECT_EQ(mixed.exact_rate, 249.89);
    const auto has = [&](const std::string& text) {
        return std::any_of(notes.begin(), notes.end(),
                           [&](const std::string& n) { return n.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("signal 'Resp' (62.4725 Hz) skipped: the leads are sampled at 249.89 Hz"));
    EXPECT_TRUE(has("250 Hz is used (relative error 0.00044)"));
    notes.clear();
    const Recording resp = read_wfdb(kWfdb + "/mixedsignals", &notes, {}, {"Resp", false});
    EXPECT_EQ(resp.channel_count(), 1);
    EXPECT_EQ(resp.frames(), 14400u);
    EXPECT_THROW(read_wfdb(kWfdb + "/mixedsignals", nullptr, {}, {"Resp,II", false}), Error);

    notes.clear();
    const Recording bin = read_wfdb(kWfdb + "/binformats", &notes);
    const Whole w = read_whole(kWfdb + "/binformats");
    EXPECT_EQ(bin.at(10, 8), w.signal(8)[10] >> 8);
    EXPECT_EQ(bin.at(10, 9), w.signal(9)[10] >> 16);
    EXPECT_DOUBLE_EQ(bin.channels[8].gain, 200.0 / 256);
    EXPECT_TRUE(has("signal 8 (sig 8, fmt 24): 24-bit values; where 16-bit samples are taken (filter, stream, pack) "
                    "they are shifted right by 8 bits, gain 0.78125"));
    EXPECT_EQ(bin.at(10, 1), w.signal(1)[10]);

    // Written back, the rate is the one read.
    ScratchDir dir;
    write_wfdb(dir / "m", mixed);
    EXPECT_EQ(test::get_file(dir / "m.hea").rfind("m 3 249.89/999.56 57600", 0), 0u);
    EXPECT_EQ(read_wfdb(dir / "m", nullptr).samples, mixed.samples);
}

// Values wider than 16 bits convert at their width: FLAC 524 and formats
// 24 and 32 written as WFDB read back the same, with the same checksums.
TEST(WfdbRecords, WideValuesConvertAtTheirWidth) {
    if (!wfdb_data_present()) GTEST_SKIP() << "no " << kWfdb;
    ScratchDir dir;
    for (const char* r : {"flacformats", "binformats"}) {
        SCOPED_TRACE(r);
        const Recording rec = read_wfdb(kWfdb + "/" + r, nullptr);
        ASSERT_FALSE(rec.wide_samples.empty());
        const std::string out = dir / r;
        write_wfdb(out, rec);
        const Whole a = read_whole(kWfdb + "/" + r), b = read_whole(out);
        EXPECT_EQ(b.samples, a.samples);
        EXPECT_EQ(b.header.signals[0].format, std::string(r) == "flacformats" ? 24 : 32);
        EXPECT_TRUE(b.notes.empty());
        const std::vector<Stated> want = stated(kWfdb + "/" + std::string(r) + ".hea"), got = stated(out + ".hea");
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t s = 0; s < want.size(); ++s) {
            EXPECT_EQ(static_cast<std::int16_t>(got[s].checksum), static_cast<std::int16_t>(want[s].checksum)) << s;
        }
    }
}

} // namespace
} // namespace ecgtool
