// pack --lossless: unpack gives back the input's values bit for bit, for
// every shared recording the readers take and for a 12-lead record.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "records/formats/container_versions.hpp"
#include "records/model/synth.hpp"
#include "support/files.hpp"
#include "support/shared_data.hpp"
#include "support/tool_run.hpp"
#include "support/wide_record.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::ScratchDir;
using test::ToolRun;

// Every record of the shared data: WFDB headers (without the extension)
// and EDF files, those of wfdb/ too.
std::vector<std::string> shared_records() {
    std::vector<std::string> out;
    for (const std::string& folder : {std::string(ECGDSP_SHARED_DATA), std::string(ECGDSP_SHARED_DATA "/wfdb")}) {
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const auto ends = [&](const std::string& x) {
                return name.size() > x.size() && name.compare(name.size() - x.size(), x.size(), x) == 0;
            };
            if (ends(".hea")) out.push_back(folder + "/" + name.substr(0, name.size() - 4));
            if (ends(".edf")) out.push_back(folder + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// The samples as the readers give them (convert writes them as read) and
// as unpack restores them from the lossless container, both as WFDB.
void expect_exact(const ScratchDir& dir, const std::string& args) {
    const ToolRun ref = ecgtool(dir, "convert " + args + " -o ref --format wfdb");
    if (ref.status != 0) return; // a recording the readers do not take
    if (ref.out.find("no signals") != std::string::npos) return; // annotations only: nothing to pack
    const ToolRun p = ecgtool(dir, "pack " + args + " --lossless -o x.pack");
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("exact samples"), std::string::npos) << p.out;
    const ToolRun u = ecgtool(dir, "unpack x.pack -o back --format wfdb");
    ASSERT_EQ(u.status, 0) << u.err;
    EXPECT_EQ(test::get_file(dir / "back.dat"), test::get_file(dir / "ref.dat"));
    // Into EDF as well: the same values as the input converted to EDF.
    if (ecgtool(dir, "convert " + args + " -o ref.edf").status == 0) {
        ASSERT_EQ(ecgtool(dir, "unpack x.pack -o back.edf").status, 0);
        const ToolRun a = ecgtool(dir, "convert ref.edf -o a --format wfdb");
        const ToolRun b = ecgtool(dir, "convert back.edf -o b --format wfdb");
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        EXPECT_EQ(test::get_file(dir / "b.dat"), test::get_file(dir / "a.dat"));
    }
}

TEST(EcgtoolLossless, EverySharedRecordComesBackBitForBit) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no shared recordings";
    int taken = 0;
    for (const std::string& rec : shared_records()) {
        SCOPED_TRACE(rec);
        ScratchDir dir;
        expect_exact(dir, "'" + rec + "'");
        taken += test::file_present(dir / "x.pack") ? 1 : 0;
    }
    EXPECT_GE(taken, 3); // 100, test01_00s and its EDF+ form at least
}

// 24-bit values, the missing value among them, come back at their width
// in the signal format asked for, and their 16-bit view as convert's.
TEST(EcgtoolLossless, WideValuesComeBackAtTheirWidth) {
    ScratchDir dir;
    test::put_file(dir / "w.hea", "w 2 250 300\nw.dat 24 1000 24 0 0 0 0 a\nw.dat 24 1000 24 0 0 0 0 b\n");
    std::string dat;
    for (int i = 0; i < 300; ++i) {
        for (int c = 0; c < 2; ++c) {
            const std::int32_t v = c == 1 && i == 5 ? -8388608 : (i * 37 * (c + 1) % 5000 - 2500) * 1000 + i * 7 + c;
            for (int b = 0; b < 3; ++b) dat += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * b) & 0xFF);
        }
    }
    test::put_file(dir / "w.dat", dat);
    ASSERT_EQ(ecgtool(dir, "pack w --lossless -o x.pack").status, 0);
    for (const char* format : {"24", "32"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(ecgtool(dir, std::string("convert w -o r --format wfdb --wfdb-format ") + format).status, 0);
        const ToolRun u = ecgtool(dir, std::string("unpack x.pack -o b --format wfdb --wfdb-format ") + format);
        ASSERT_EQ(u.status, 0) << u.err;
        EXPECT_EQ(test::get_file(dir / "b.dat"), test::get_file(dir / "r.dat"));
    }
    EXPECT_EQ(test::get_file(dir / "b.dat").size(), 300u * 2 * 4);
    ASSERT_EQ(ecgtool(dir, "unpack x.pack -o b --format wfdb --wfdb-format 24").status, 0);
    EXPECT_EQ(test::get_file(dir / "b.dat"), dat);
    // A window by time: frames 100 to 200 of them.
    ASSERT_EQ(ecgtool(dir, "unpack x.pack -o b -f 0.4 -t 0.8 --format wfdb --wfdb-format 24").status, 0);
    EXPECT_EQ(test::get_file(dir / "b.dat"), dat.substr(100 * 6, 100 * 6));
    ASSERT_EQ(ecgtool(dir, "convert w -o r.edf").status, 0);
    ASSERT_EQ(ecgtool(dir, "unpack x.pack -o b.edf").status, 0);
    ASSERT_EQ(ecgtool(dir, "convert r.edf -o r16 --format wfdb").status, 0);
    ASSERT_EQ(ecgtool(dir, "convert b.edf -o b16 --format wfdb").status, 0);
    EXPECT_EQ(test::get_file(dir / "b16.dat"), test::get_file(dir / "r16.dat"));
}

// The lines of an info report that describe the signals.
std::string signal_lines(const std::string& report) {
    std::istringstream in(report);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("signal ", 0) == 0) out += line + "\n";
    }
    return out;
}

// samples and info of a lossless file of values wider than 16 bits are
// those of the record it was packed from: the values at their width with
// their own calibration, over windows that span records.
TEST(EcgtoolLossless, SamplesAndInfoOfWideValuesAreThoseOfTheirRecord) {
    ScratchDir dir;
    const test::WideRecord w = test::put_wide_record(dir);
    std::vector<std::string> records = {"w"};
    const std::string wfdb = ECGDSP_SHARED_DATA "/wfdb";
    if (ecgdsp::testing::wfdb_data_present()) {
        for (const char* name : {"binformats", "flacformats"}) records.push_back("'" + wfdb + "/" + name + "'");
    }
    for (const std::string& rec : records) {
        SCOPED_TRACE(rec);
        ASSERT_EQ(ecgtool(dir, "pack " + rec + " --lossless --seconds 0.5 -o x.pack").status, 0);
        for (const std::string args : {"", " -P", " -f s120 -t s260 -s 1,0 -c -v"}) {
            SCOPED_TRACE(args);
            const ToolRun packed = ecgtool(dir, "samples x.pack" + args);
            ASSERT_EQ(packed.status, 0) << packed.err;
            EXPECT_EQ(packed.out, ecgtool(dir, "samples " + rec + args).out);
        }
        const ToolRun info = ecgtool(dir, "info x.pack");
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(signal_lines(info.out), signal_lines(ecgtool(dir, "info " + rec).out));
        if (rec != "w") continue;
        // What they are: the values as stored, "-" for the missing one, and
        // each signal's width and calibration as the header gives them.
        EXPECT_EQ(ecgtool(dir, "samples x.pack -f s6 -t s8").out,
                  "6\t" + std::to_string(w.a[6]) + "\t" + std::to_string(w.b[6]) + "\n7\t-\t" +
                      std::to_string(w.b[7]) + "\n");
        EXPECT_TRUE(test::has(info.out, "signal 0  a: 1000 units/uV, baseline 10, ADC zero 5, 24 bits, range "
                                        "-8388603 .. 8388612"))
            << info.out;
        EXPECT_TRUE(test::has(info.out, "signal 1  b: 2000 units/mV, baseline -7, ADC zero 0, 32 bits")) << info.out;
        const ToolRun json = ecgtool(dir, "info x.pack --json");
        EXPECT_TRUE(test::has(json.out, "\"resolution\":24")) << json.out;
        EXPECT_TRUE(test::has(json.out, "\"resolution\":32")) << json.out;
    }
}

// The warning that wide values are shifted to 16-bit samples comes where
// a command takes those samples, not where it keeps the values at their
// width.
TEST(EcgtoolLossless, WideValuesAreSaidToBeShiftedOnlyWhereTheyAre) {
    ScratchDir dir;
    test::put_wide_record(dir);
    const struct {
        const char* args;
        bool shifted;
    } cases[] = {
        {"pack w --lossless -o x.pack", false},
        {"roundtrip w --lossless", false},
        {"roundtrip w --lossless --plot p.png", true}, // the plot draws the 16-bit samples
        {"pack w -o y.pack", true},
        {"roundtrip w", true},
        {"filter w -o f", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::has(r.err, "signal 0 (a): 24-bit values; where 16-bit samples are taken"), c.shifted) << r.err;
        EXPECT_EQ(test::has(r.err, "signal 1 (b): 32-bit values; where 16-bit samples are taken"), c.shifted) << r.err;
    }
}

// The ratio of a lossless file of wide values is given against the leads
// at their widths (3 and 4 bytes a value here) and at 16 bits; a file of
// 16-bit samples keeps its one ratio.
TEST(EcgtoolLossless, RatioOfWideValuesCountsThemAtTheirWidth) {
    ScratchDir dir;
    test::put_wide_record(dir);
    const ToolRun r = ecgtool(dir, "pack w --lossless -o x.pack");
    ASSERT_EQ(r.status, 0) << r.err;
    const double file = static_cast<double>(test::get_file(dir / "x.pack").size());
    const std::size_t wide = test::WideRecord::kFrames * (3 + 4), narrow = test::WideRecord::kFrames * 2 * 2;
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "%.2f:1 against the 2 real leads at their widths (%zu bytes at 16, 24 or 32 bits a value), "
                  "%.2f:1 against them at 16 bits, ",
                  static_cast<double>(wide) / file, wide, static_cast<double>(narrow) / file);
    EXPECT_TRUE(test::has(r.out, expected)) << r.out << "\nwanted: " << expected;
    const ToolRun json = ecgtool(dir, "pack w --lossless -o x.pack --json");
    EXPECT_TRUE(test::has(json.out, "\"bytes_in\":" + std::to_string(narrow) + ",")) << json.out;
    EXPECT_TRUE(test::has(json.out, "\"width_bytes\":" + std::to_string(wide) + ",")) << json.out;

    std::vector<std::int16_t> x(600);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<std::int16_t>(i * 37 % 2000 - 1000);
    test::put_file(dir / "n.hea", "n 2 250 300\nn.dat 16 200 16 0 0 0 0 a\nn.dat 16 200 16 0 0 0 0 b\n");
    test::put_file(dir / "n.dat", test::le16(x));
    const ToolRun narrow_run = ecgtool(dir, "pack n --lossless -o j.pack --json");
    ASSERT_EQ(narrow_run.status, 0) << narrow_run.err;
    EXPECT_FALSE(test::has(narrow_run.out, "width")) << narrow_run.out;
    const ToolRun plain = ecgtool(dir, "pack n --lossless -o p.pack");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(test::has(plain.out, ":1 against the 2 real leads at 16 bits, ")) << plain.out;
    EXPECT_FALSE(test::has(plain.out, "widths")) << plain.out;
}

// info of a lossless file says it is not filtered; of a packed one, its
// filter's cut-offs.
TEST(EcgtoolLossless, InfoSaysALosslessFileIsNotFiltered) {
    ScratchDir dir;
    test::put_wide_record(dir);
    const struct {
        const char* mode;
        const char* line;
        const char* json;
    } cases[] = {
        {" --lossless", "\npacked    lossless, not filtered\n", "\"compressor\":{\"lp\":0.0,\"hp\":0.0,\"zero\":null,\"lossless\":true}"},
        {" --lp 40 --hp 0.5", "\npacked    LP 40 Hz, HP 0.5 Hz", "\"lp\":40.0,\"hp\":0.5,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(ecgtool(dir, std::string("pack w -o x.pack") + c.mode).status, 0);
        const ToolRun info = ecgtool(dir, "info x.pack");
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(test::has(info.out, c.line)) << info.out;
        const ToolRun json = ecgtool(dir, "info x.pack --json");
        EXPECT_TRUE(test::has(json.out, c.json)) << json.out;
        EXPECT_EQ(test::has(json.out, "\"lossless\":true"), std::string(c.mode) == " --lossless") << json.out;
    }
}

// A gap among 16-bit samples is printed as the record prints it, lossless
// or packed.
TEST(EcgtoolLossless, SamplesOfAPackedFilePrintGapsAsTheirRecordDoes) {
    ScratchDir dir;
    std::vector<std::int16_t> x;
    for (int i = 0; i < 300; ++i) x.push_back(static_cast<std::int16_t>(i * 5)), x.push_back(i == 10 ? -32768 : -i);
    test::put_file(dir / "g.hea", "g 2 250 300\ng.dat 16 200 16 0 0 0 0 a\ng.dat 16 200 16 0 0 0 0 b\n");
    test::put_file(dir / "g.dat", test::le16(x));
    const std::string window = " -f s9 -t s12";
    ASSERT_EQ(ecgtool(dir, "samples g" + window).out, "9\t45\t-9\n10\t50\t-\n11\t55\t-11\n");
    for (const std::string mode : {" --lossless", ""}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(ecgtool(dir, "pack g -o x.pack" + mode).status, 0);
        const ToolRun s = ecgtool(dir, "samples x.pack" + window);
        ASSERT_EQ(s.status, 0) << s.err;
        if (mode.empty()) {
            EXPECT_TRUE(test::has(s.out, "\t-\n11\t")) << s.out; // the values filtered, the gap kept
        } else {
            EXPECT_EQ(s.out, ecgtool(dir, "samples g" + window).out);
        }
    }
}

// The comment lines before each signal's line stay there through convert
// and through pack --lossless and unpack, as for 16-bit values.
TEST(EcgtoolLossless, WideRecordsKeepTheCommentsBeforeEachSignal) {
    ScratchDir dir;
    test::put_wide_record(dir);
    ASSERT_EQ(ecgtool(dir, "convert w -o c --format wfdb").status, 0);
    ASSERT_EQ(ecgtool(dir, "pack w --lossless -o x.pack").status, 0);
    ASSERT_EQ(ecgtool(dir, "unpack x.pack -o u --format wfdb").status, 0);
    for (const std::string name : {"c", "u"}) {
        SCOPED_TRACE(name);
        const std::string hea = test::get_file(dir / (name + ".hea"));
        EXPECT_TRUE(test::has(hea, "# before a\n" + name + ".dat ")) << hea;
        EXPECT_TRUE(test::has(hea, "# before b\n" + name + ".dat ")) << hea;
        EXPECT_TRUE(test::has(hea, " b\n# after\n")) << hea;
    }
    EXPECT_EQ(test::get_file(dir / "u.dat"), test::get_file(dir / "c.dat"));
}

TEST(EcgtoolLossless, TwelveLeadsPackBelowFlacAndComeBack) {
    ScratchDir dir;
    SynthOptions o;
    o.seconds = 30;
    const Recording twelve = twelve_lead_ecg(synth_ecg(o), 1);
    test::put_file(dir / "t.raw", test::le16(twelve.samples));
    expect_exact(dir, "t.raw --raw --channels 12 --rate 500 --gain 200");
    const std::size_t packed = test::get_file(dir / "x.pack").size();
    // Four derived leads of twelve: more than 4:1 against 16-bit samples.
    EXPECT_LT(packed, twelve.samples.size() * 2 / 4);
}

// The annotation files come back byte for byte: record 100's, and those of
// a lossless file of the ecgtool before (two annotators, every field)
// packed again in the newest version.
TEST(EcgtoolLossless, AnnotationFilesComeBackByteForByte) {
    ScratchDir dir;
    const std::string fixture = test::get_file(ECGDSP_FUZZ_CORPUS "/ecgtool/container-v5-annotated");
    test::put_file(dir / "old.pack", fixture.substr(1)); // after the fuzz target's selector byte
    ASSERT_EQ(ecgtool(dir, "unpack old.pack -o a --format wfdb").status, 0);
    const ToolRun p = ecgtool(dir, "pack a --lossless -o x.pack");
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("(container version " + std::to_string(exact_container_version())), std::string::npos)
        << p.out;
    ASSERT_EQ(ecgtool(dir, "unpack x.pack -o b --format wfdb").status, 0);
    for (const char* ext : {".dat", ".atr", ".qrs"}) {
        SCOPED_TRACE(ext);
        EXPECT_FALSE(test::get_file(dir / (std::string("a") + ext)).empty());
        EXPECT_EQ(test::get_file(dir / (std::string("b") + ext)), test::get_file(dir / (std::string("a") + ext)));
    }
    EXPECT_LT(test::get_file(dir / "x.pack").size(), fixture.size());
    if (!test::shared_data_present()) GTEST_SKIP() << "no shared recordings";
    ASSERT_EQ(ecgtool(dir, "pack " ECGDSP_SHARED_DATA "/100 --lossless -o 100.pack").status, 0);
    ASSERT_EQ(ecgtool(dir, "unpack 100.pack -o 100 --format wfdb").status, 0);
    for (const char* ext : {".atr", ".qrs"}) {
        EXPECT_EQ(test::get_file(dir / (std::string("100") + ext)),
                  test::get_file(std::string(ECGDSP_SHARED_DATA "/100") + ext));
    }
}

TEST(EcgtoolLossless, FilterOptionsAreRefused) {
    ScratchDir dir;
    SynthOptions o;
    o.seconds = 2;
    test::put_file(dir / "s.raw", test::le16(synth_ecg(o).samples));
    for (const char* option : {"--lp 30", "--hp 1", "--zero 0", "--container-version 4", "--level 3"}) {
        const ToolRun r =
            ecgtool(dir, std::string("pack s.raw --raw --channels 8 --rate 500 --lossless -o x.pack ") + option);
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_NE(r.err.find("--lossless stores the samples as they are"), std::string::npos) << r.err;
        EXPECT_FALSE(test::file_present(dir / "x.pack"));
    }
}

} // namespace
} // namespace ecgtool
