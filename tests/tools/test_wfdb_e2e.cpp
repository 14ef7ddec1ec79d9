// ecgtool samples and convert on WFDB records of other writers: what
// rdsamp prints (frame numbers, values, gaps, physical values, frames of
// several samples), frames chosen by time, and files confined to their
// record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "records/formats/wfdb.hpp"
#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::kData;
using test::ScratchDir;
using test::ToolRun;
const std::string kWfdb = kData + "/wfdb";

bool have_wfdb() {
    if (std::ifstream(kWfdb + "/binformats.hea")) return true;
    const char* required = std::getenv("ECGDSP_REQUIRE_SHARED_DATA");
    if (required != nullptr && std::string(required) == "1") ADD_FAILURE() << "missing " << kWfdb;
    return false;
}

TEST(WfdbRun, SamplesPrintsWhatRdsampPrints) {
    if (!have_wfdb()) GTEST_SKIP() << "no " << kWfdb;
    ScratchDir dir;
    const struct {
        std::string args, out;
    } cases[] = {
        // The header's first values of every format.
        {"samples " + kWfdb + "/binformats -t s1 -s 0,1,5,8,9", "0\t-2047\t-32766\t-2042\t-8388599\t-2147483638\n"},
        {"samples " + kWfdb + "/binformats -t s1 -s 9,0 -c -v",
         "sample,sig 9, fmt 32,sig 0, fmt 8\n0,-2147483638,-2047\n"},
        // Physical values: (value - baseline) / gain, 8 decimals.
        {"samples " + kWfdb + "/mixedsignals -f s0 -t s1 -s Resp -P", "0\t-0.00048864\n"},
        // The null segment is a gap, the first segment's first frame its
        // header's first values.
        {"samples " + kWfdb + "/multi-segment/s25047/s25047-2704-05-04-10-44 -f s25739 -t s25741",
         "25739\t-\t-\t-\n25740\t-24\t-12\t-\n"},
        // Two samples a frame (test01_00s's ECG 2 and ECG 3, first values -8
        // and -57): their mean toward zero, or each with -H (rows at the
        // higher rate, the other signals repeated).
        {"samples " + kWfdb + "/test01_00s_frame -t s1", "0\t10\t-32\t-66\n"},
        {"samples " + kWfdb + "/test01_00s_frame -t s1 -H", "0\t10\t-8\t-66\n1\t10\t-57\t-66\n"},
        // Times: [[h:]m:]s at the frame rate; frame 360 of 100.dat, from its
        // bytes.
        {"samples " + kData + "/100 -f 0:01 -t 1.003 -s MLII", "360\t917\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    const ToolRun beyond = ecgtool(dir, "samples " + kData + "/100 -f 2:00:00");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err, "ecgtool: " + kData + "/100: --from lies at or beyond the end (650000 frames)\n");
    EXPECT_EQ(ecgtool(dir, "samples " + kData + "/100 -f noon").status, 2);
}

TEST(WfdbRun, ConvertKeepsTheFramesAskedFor) {
    if (!have_wfdb()) GTEST_SKIP() << "no " << kWfdb;
    ScratchDir dir;
    const std::string rec = kWfdb + "/multi-segment/s25047/s25047-2704-05-04-10-44";
    const ToolRun c = ecgtool(dir, "convert " + rec + " -o part -f 10:00 -t 10:02");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(test::get_file(dir / "part.hea").rfind("part 3 125 250 10:54:18.529 04/05/2704\n", 0), 0u);
    const ToolRun a = ecgtool(dir, "samples part");
    const ToolRun b = ecgtool(dir, "samples " + rec + " -f 10:00 -t 10:02");
    // The same values; the frame numbers count from the new start.
    std::istringstream x(a.out), y(b.out);
    std::string l1, l2;
    int lines = 0;
    while (std::getline(x, l1) && std::getline(y, l2)) {
        ASSERT_EQ(l1.substr(l1.find('\t')), l2.substr(l2.find('\t')));
        ++lines;
    }
    EXPECT_EQ(lines, 250);
}

// A BDF file's data signals as its header and data records give them.
struct BdfSignals {
    std::vector<std::string> dimension;
    std::vector<double> physical_min, physical_max, digital_min, digital_max;
    std::vector<std::vector<std::int32_t>> values; // per signal
};

BdfSignals read_bdf(const std::string& path) {
    const std::string f = test::get_file(path);
    const auto field = [&](std::size_t at, std::size_t width) {
        std::string t = f.substr(at, width);
        return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    const auto n = static_cast<std::size_t>(std::stoul(field(252, 4)));
    const auto records = static_cast<std::size_t>(std::stoul(field(236, 8)));
    const auto number = [&](std::size_t offset, std::size_t width, std::size_t s) {
        return std::strtod(field(256 + offset * n + s * width, width).c_str(), nullptr);
    };
    BdfSignals b;
    std::vector<std::size_t> per_record(n);
    for (std::size_t s = 0; s < n; ++s) {
        per_record[s] = static_cast<std::size_t>(number(16 + 80 + 8 * 5 + 80, 8, s));
        if (s + 1 == n) break; // the annotation signal
        b.dimension.push_back(field(256 + 96 * n + s * 8, 8));
        b.physical_min.push_back(number(16 + 80 + 8, 8, s));
        b.physical_max.push_back(number(16 + 80 + 16, 8, s));
        b.digital_min.push_back(number(16 + 80 + 24, 8, s));
        b.digital_max.push_back(number(16 + 80 + 32, 8, s));
    }
    b.values.resize(n - 1);
    std::size_t at = 256 * (n + 1);
    for (std::size_t r = 0; r < records; ++r) {
        for (std::size_t s = 0; s < n; ++s) {
            for (std::size_t k = 0; k < per_record[s]; ++k, at += 3) {
                const auto u = static_cast<std::uint32_t>(static_cast<unsigned char>(f[at])) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(f[at + 1])) << 8 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(f[at + 2])) << 16;
                if (s + 1 < n) b.values[s].push_back(static_cast<std::int32_t>(u << 8) >> 8);
            }
        }
    }
    return b;
}

// Values of 24 bits and fewer go to BDF as they were read, at a calibration
// that gives their physical values; values beyond 24 bits go as 16-bit
// samples.
TEST(WfdbRun, WideValuesGoToBdfAtTheirOwnWidth) {
    if (!have_wfdb()) GTEST_SKIP() << "no " << kWfdb;
    ScratchDir dir;
    const struct {
        const char* record;
        const char* leads;
        std::vector<std::size_t> signals;
    } cases[] = {{"binformats", "8,1", {8, 1}}, {"flacformats", "", {0, 1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const Recording rec = read_wfdb(kWfdb + "/" + c.record, nullptr);
        ASSERT_FALSE(rec.wide_samples.empty());
        const std::string leads = *c.leads ? std::string(" --leads ") + c.leads : "";
        const ToolRun r = ecgtool(dir, "convert " + kWfdb + "/" + c.record + leads + " -q -o out.bdf");
        ASSERT_EQ(r.status, 0) << r.err;
        const BdfSignals b = read_bdf(dir / "out.bdf");
        ASSERT_EQ(b.values.size(), c.signals.size());
        const std::size_t nch = rec.channels.size();
        for (std::size_t j = 0; j < c.signals.size(); ++j) {
            const std::size_t s = c.signals[j];
            const ChannelInfo& ch = rec.wide_channels[s];
            ASSERT_GE(b.values[j].size(), rec.frames());
            EXPECT_GE(b.digital_max[j] - b.digital_min[j], 16777000.0); // nearly the whole 24 bits
            // The values' units per unit of the file's dimension.
            const double per = ch.gain * (b.dimension[j] == "uV" ? 1e-3 : b.dimension[j] == "mV" ? 1 : 1e3);
            const double slope = (b.physical_max[j] - b.physical_min[j]) / (b.digital_max[j] - b.digital_min[j]);
            for (std::size_t k = 0; k < rec.frames(); ++k) {
                const std::int32_t v = rec.wide_samples[k * nch + s];
                ASSERT_EQ(b.values[j][k], v) << "signal " << s << " frame " << k;
                const double physical = b.physical_min[j] + (v - b.digital_min[j]) * slope;
                ASSERT_LE(std::fabs(physical - (v - ch.baseline) / per) * per, 16.0) << s << " " << k;
            }
        }
    }
    // 32-bit values beyond 24 bits: every signal as 16-bit samples.
    ASSERT_EQ(ecgtool(dir, "convert " + kWfdb + "/binformats -q -o all.bdf").status, 0);
    for (const double d : read_bdf(dir / "all.bdf").digital_min) EXPECT_EQ(d, -32768.0);
}

// info lists a record's gaps: the null segment first, then the frames
// where the layout's ABP is absent.
TEST(WfdbRun, InfoListsTheGaps) {
    if (!have_wfdb()) GTEST_SKIP() << "no " << kWfdb;
    ScratchDir dir;
    const ToolRun r = ecgtool(dir, "info " + kWfdb + "/multi-segment/s25047/s25047-2704-05-04-10-44");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\ngaps      80 (the first 20 listed)\n"
                         "gap       frame 0, 25740 frames (205.92 s): II,V,ABP\n"
                         "gap       frame 25740, 17178 frames (137.424 s): ABP\n"),
              std::string::npos)
        << r.out;
    // No gap line (the report's lines are "FIELD  value"; the value of
    // the first names the record, whose path may hold any word).
    const ToolRun plain = ecgtool(dir, "info " + kWfdb + "/binformats");
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::istringstream lines(plain.out);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("gap", 0), 0u) << line;
    EXPECT_NE(plain.out.find("\nframes    499\n"), std::string::npos) << plain.out;
}

// Frames that no file stores (a null segment, a segment of null signals)
// are one gap, listed as a frame-by-frame scan lists them, without reading
// each: a header of a few bytes that claims two billion frames takes no
// longer than its stored frames.
TEST(WfdbRun, InfoPassesFramesNoFileStores) {
    ScratchDir dir;
    std::vector<std::int16_t> v(20);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int16_t>(10 * i);
    v[5] = -32768; // format 16's missing sample
    test::put_file(dir / "s.dat", test::le16(v));
    test::put_file(dir / "s.hea", "s 1 100 20\ns.dat 16 200 16 0 0 0 0 I\n");
    test::put_file(dir / "n.hea", "n 1 100 1000000000\n~ 0 200 16 0 0 0 0 I\n");
    test::put_file(dir / "m.hea", "m/4 1 100\ns 20\n~ 1000000000\nn 1000000000\ns 20\n");
    const auto started = std::chrono::steady_clock::now();
    const ToolRun r = ecgtool(dir, "info m");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\ngaps      3\n"
                         "gap       frame 5, 1 frame (0.01 s): I\n"
                         "gap       frame 20, 2000000000 frames (20000000 s): I\n"
                         "gap       frame 2000000025, 1 frame (0.01 s): I\n"),
              std::string::npos)
        << r.out;
    EXPECT_LT(seconds, 5.0) << "a scan of every frame claimed";
    const ToolRun null = ecgtool(dir, "info n");
    ASSERT_EQ(null.status, 0) << null.err;
    EXPECT_NE(null.out.find("\ngaps      1\ngap       frame 0, 1000000000 frames (10000000 s): I\n"), std::string::npos)
        << null.out;
}

// info reads what the other reading commands read: files outside the
// record's directory once allowed.
TEST(WfdbRun, InfoReadsFilesOutsideTheRecordOnceAllowed) {
    ScratchDir dir;
    test::put_file(dir / "o.dat", test::le16({1, 2, 3, 4}));
    ASSERT_EQ(::mkdir((dir / "r").c_str(), 0755), 0);
    test::put_file(dir / "r/x.hea", "x 1 250 4\n../o.dat 16\n");
    const ToolRun refused = ecgtool(dir, "info r/x");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("outside the record's directory"), std::string::npos) << refused.err;
    const ToolRun allowed = ecgtool(dir, "info r/x --allow-outside-files");
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(allowed.out.find("\nframes    4\n"), std::string::npos) << allowed.out;
}

TEST(WfdbRun, SignalFilesOutsideTheRecordNeedAllowing) {
    ScratchDir dir;
    test::put_file(dir / "x.hea", "x 1 250 2\n/dev/null 16\n");
    const ToolRun r = ecgtool(dir, "samples x");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ecgtool: x.hea: signal file /dev/null lies outside the record's directory (refused unless "
                     "files outside it are allowed)\n");
    const ToolRun allowed = ecgtool(dir, "samples x --allow-outside-files");
    EXPECT_EQ(allowed.status, 1);
    EXPECT_NE(allowed.err.find("/dev/null: is a character device"), std::string::npos) << allowed.err;
}

TEST(WfdbRun, LinksOutOfTheRecordsDirectoryNeedAllowing) {
    ScratchDir dir, outside;
    const std::string samples = test::le16({1, 2, 3, 4});
    test::put_file(outside / "o.dat", samples);
    test::put_file(outside / "s.hea", "s 1 250 4\ns.dat 16\n");
    test::put_file(dir / "s.dat", samples);
    ASSERT_EQ(::symlink((outside / "o.dat").c_str(), (dir / "x.dat").c_str()), 0);
    ASSERT_EQ(::symlink("s.dat", (dir / "in.dat").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "s.hea").c_str(), (dir / "s.hea").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "o.dat").c_str(), (dir / "y.atr").c_str()), 0);
    test::put_file(dir / "x.hea", "x 1 250 4\nx.dat 16\n");
    test::put_file(dir / "in.hea", "in 1 250 4\nin.dat 16\n");
    test::put_file(dir / "m.hea", "m/1 1 250 4\ns 4\n");
    test::put_file(dir / "y.hea", "y 1 250 4\ns.dat 16\n");
    const struct {
        std::string args, err; // the refusal; "" for a record that reads
    } cases[] = {
        {"samples x", "ecgtool: x.hea: signal file x.dat is a link out of the record's directory (refused unless "
                      "files outside it are allowed)\n"},
        {"samples m", "ecgtool: m.hea: segment s.hea is a link out of the record's directory (refused unless files "
                      "outside it are allowed)\n"},
        {"info y --annotators atr", "ecgtool: y.atr: a link out of the record's directory (refused unless files "
                                    "outside it are allowed)\n"},
        // A link that stays in the directory reads.
        {"samples in", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.err);
        if (c.err.empty()) {
            EXPECT_EQ(r.out, "0\t1\n1\t2\n2\t3\n3\t4\n");
        }
    }
    // Allowed, the links are followed.
    for (const char* record : {"x", "m"}) {
        const ToolRun r = ecgtool(dir, std::string("samples ") + record + " --allow-outside-files");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "0\t1\n1\t2\n2\t3\n3\t4\n");
    }
    // An annotation file found beside the record is left out with a note.
    const ToolRun found = ecgtool(dir, "info y");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.err.find("y.atr: a link out of the record's directory, left out"), std::string::npos) << found.err;
}

} // namespace
} // namespace ecgtool
