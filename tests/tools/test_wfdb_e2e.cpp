// ecgtool samples and convert on WFDB records of other writers: what
// rdsamp prints (frame numbers, values, gaps, physical values, frames of
// several samples), frames chosen by time, and files confined to their
// record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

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
    const ToolRun plain = ecgtool(dir, "info " + kWfdb + "/binformats");
    EXPECT_EQ(plain.out.find("gap"), std::string::npos) << plain.out;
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
