// Runs of the built ecgtool with EDF+/BDF+ and WFDB in and out: the same
// results from the EDF+ file of another writer as from its WFDB record, the
// output format chosen by --format, the -o name or the input, format 212
// output, header fields through pack and unpack, damaged EDF input.
#include <gtest/gtest.h>

#include <algorithm>

#include "records/formats/edf.hpp"
#include "records/formats/wfdb.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::kData;
using test::ScratchDir;
using test::ToolRun;

// Tests on the shared recordings skip themselves when these are not there. The damaged-input test
// at the end makes its own file and runs without them.
bool have_data() { return test::shared_data_present(); }

using test::has;

TEST(FormatsRun, EdfInputFiltersLikeItsWfdbRecordAndKeepsItsAnnotations) {
    if (!have_data()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    // The name fe has no ending and no --format is given, so the output takes the format of its
    // input; the run below does the same with a WFDB record.
    const ToolRun e = ecgtool(dir, "filter " + kData + "/test01_00s.edf -o fe");
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(has(e.out, "output    fe.edf\n")) << e.out; // the input's format
    // The other signals run at 500 Hz. A recording has one rate, so the slower signal is left out
    // and the user is told.
    EXPECT_TRUE(has(e.err, "ecgtool: note: " + kData + "/test01_00s.edf: signal 'Resp' (25 Hz) skipped")) << e.err;
    const ToolRun w = ecgtool(dir, "filter " + kData + "/test01_00s -o fw");
    ASSERT_EQ(w.status, 0) << w.err;
    const Recording from_edf = read_edf(dir / "fe.edf", "", nullptr);
    const Recording from_wfdb = read_wfdb(dir / "fw", nullptr);
    // Compares whole sample vectors, so the leads, their order and the filter results must agree
    // between the two inputs.
    EXPECT_EQ(from_edf.samples, from_wfdb.samples);
    ASSERT_EQ(from_edf.annotations.size(), 2u);
    EXPECT_EQ(from_edf.annotations[0].text, "Calibration");
    EXPECT_EQ(from_edf.base_time, "12:30:05");
    // WFDB output of EDF input: the start and the identification in the
    // header; the annotations in an annotation file of the default
    // annotator, comments of their texts; the duration it cannot hold is a
    // note.
    const ToolRun x = ecgtool(dir, "filter " + kData + "/test01_00s.edf --leads 'ECG 2,ECG 1' -o fx --format wfdb");
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_TRUE(has(x.err, "fx.atr: 1 annotation with a duration: the durations are not kept")) << x.err;
    EXPECT_TRUE(has(x.out, "fx.atr")) << x.out;
    const ToolRun l = ecgtool(dir, "annotations fx -a atr");
    ASSERT_EQ(l.status, 0) << l.err;
    // The second column is the sample number at 500 Hz: 1.5 s is 750 and 4.2 s is 2100.
    EXPECT_EQ(l.out, "    0:01.500      750     \"    0    0    0\tCalibration\n"
                     "    0:04.200     2100     \"    0    0    0\tBeat marker test\n");
    const std::string hea = test::get_file(dir / "fx.hea");
    // The record line: name, 2 signals, 500 Hz, 4000 frames, then the start time and date taken
    // from the EDF header.
    EXPECT_EQ(hea.substr(0, hea.find('\n')), "fx 2 500 4000 12:30:05 25/12/2020");
    EXPECT_TRUE(has(hea, "# <patient code>: X-0001\n")) << hea;
    // With "ECG 2,ECG 1" chosen, channel 1 of fx is the first lead of the full record, which shows
    // that the order was kept.
    EXPECT_EQ(read_wfdb(dir / "fx", nullptr).at(100, 1), from_wfdb.at(100, 0));
}

// WFDB -> EDF+ -> WFDB in format 212 gives record 100's signal file byte
// for byte; the EDF+ file of another writer gives test01_00s's.
TEST(FormatsRun, ConvertedRecordingsKeepTheirSamples) {
    if (!have_data()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const ToolRun to_edf = ecgtool(dir, "convert " + kData + "/100 -o 100.edf");
    ASSERT_EQ(to_edf.status, 0) << to_edf.err;
    EXPECT_EQ(to_edf.out, "convert   100: 650000 frames of MLII, V5 at 360 Hz -> 100.edf\n");
    // 650000 frames at 360 Hz end within second 1806. Filling it takes 1806 * 360 - 650000 = 160
    // frames.
    EXPECT_TRUE(has(to_edf.err, "100.edf: 160 frames of padding fill the last data record")) << to_edf.err;
    const ToolRun back = ecgtool(dir, "convert 100.edf -o back --format wfdb --wfdb-format 212");
    ASSERT_EQ(back.status, 0) << back.err;
    // Equal bytes also show that the 160 frames of padding were dropped again on the way back.
    EXPECT_EQ(test::get_file(dir / "back.dat"), test::get_file(kData + "/100.dat"));
    ASSERT_EQ(ecgtool(dir, "convert " + kData + "/test01_00s.edf -o t01 --format wfdb").status, 0);
    EXPECT_EQ(test::get_file(dir / "t01.dat"), test::get_file(kData + "/test01_00s.dat"));
    // Numbers choose leads counted from 0: 3 is "ECG 4" and becomes channel 0 of the output, while
    // 1 becomes its channel 1.
    const ToolRun two = ecgtool(dir, "convert " + kData + "/test01_00s.edf --leads 3,1 -o t31.bdf");
    ASSERT_EQ(two.status, 0) << two.err;
    const Recording b = read_edf(dir / "t31.bdf", "", nullptr);
    ASSERT_EQ(b.channel_count(), 2);
    EXPECT_EQ(b.channels[0].name, "ECG 4");
    EXPECT_EQ(b.at(1234, 1), read_wfdb(kData + "/test01_00s", nullptr).at(1234, 1));
}

// The stream starts after the frames that primed the filters: its
// annotations are moved with it.
TEST(FormatsRun, StreamedEdfKeepsItsAnnotationsInPlace) {
    if (!have_data()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const ToolRun r = ecgtool(dir, "stream " + kData + "/test01_00s.edf -o s.edf");
    ASSERT_EQ(r.status, 0) << r.err;
    const Recording s = read_edf(dir / "s.edf", "", nullptr);
    // The output is shorter than the 4000 input frames by those used for priming. If 3900 were
    // left, the start would move by 0.2 s and the annotation at 1.5 s would be expected at 1.3 s.
    const double start = (4000.0 - static_cast<double>(s.frames())) / 500.0; // the priming frames
    ASSERT_EQ(s.annotations.size(), 2u);
    // The tolerance is far below the 2 ms of one frame, so a shift that is wrong by a single frame
    // fails.
    EXPECT_NEAR(s.annotations[0].onset, 1.5 - start, 1e-4);
    EXPECT_NEAR(s.annotations[1].onset, 4.2 - start, 1e-4);
}

TEST(FormatsRun, OutputFormatFromTheOptionOrTheName) {
    if (!have_data()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    // --format adds the ending that the name lacks. Without the option an ending decides, in
    // capitals too and kept as typed; with neither, the WFDB source of the container does.
    const struct { const char* args; const char* written; } cases[] = {
        {"-o a --format edf", "a.edf"},
        {"-o b.edf", "b.edf"},
        {"-o c --format bdf", "c.bdf"},
        {"-o d.BDF", "d.BDF"},
        {"-o e", "e.hea, e.dat"},
    };
    // One container serves the whole table, so the rows differ only in how the output is named.
    ASSERT_EQ(ecgtool(dir, "pack " + kData + "/test01_00s -o p.pack").status, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun u = ecgtool(dir, "unpack p.pack " + std::string(c.args));
        ASSERT_EQ(u.status, 0) << u.err;
        EXPECT_TRUE(has(u.out, std::string("-> ") + c.written + "\n")) << u.out;
    }
    // The name and the option contradict each other. This is a mistake in the command line, so the
    // status is 2, whereas a failure on the data gives 1.
    const ToolRun bad = ecgtool(dir, "unpack p.pack -o f.edf --format wfdb");
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.err, "f.edf: an EDF/BDF name for WFDB output")) << bad.err;
    const ToolRun odd = ecgtool(dir, "unpack p.pack -o g --format gdf");
    EXPECT_EQ(odd.status, 2);
    EXPECT_TRUE(has(odd.err, "--format must be wfdb, edf or bdf, not 'gdf'")) << odd.err;
    EXPECT_FALSE(test::file_present(dir / "g.hea"));
}

TEST(FormatsRun, PackAndUnpackKeepTheSourceHeader) {
    if (!have_data()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    ASSERT_EQ(ecgtool(dir, "pack " + kData + "/100 -o 100.pack").status, 0);
    const ToolRun u = ecgtool(dir, "unpack 100.pack -o r --wfdb-format 212");
    ASSERT_EQ(u.status, 0) << u.err;
    const std::string hea = test::get_file(dir / "r.hea");
    // The source's header opens with a comment before its record line, and that place is kept too.
    // Without a newline in the file, npos + 1 is 0 and the empty text fails the comparison.
    EXPECT_EQ(hea.substr(0, hea.find('\n') + 1), "# unnecessary comment\n");
    // After the format come the gain of 200 units per mV with its baseline 1024, the resolution of
    // 11 bits and the ADC zero 1024.
    EXPECT_TRUE(has(hea, "r.dat 212 200(1024)/mV 11 1024 ")) << hea;
    // One search for the whole block fixes the order: the source's comments first, then the line
    // ecgtool adds.
    EXPECT_TRUE(has(hea, "\n# 69 M 1085 1629 x1\n# Aldomet, Inderal\n# restored by ecgtool")) << hea;
    // The EDF+ file's start, identification and annotations, back as EDF+.
    ASSERT_EQ(ecgtool(dir, "pack " + kData + "/test01_00s.edf -o t.pack").status, 0);
    ASSERT_EQ(ecgtool(dir, "unpack t.pack -o t.edf").status, 0);
    const Recording t = read_edf(dir / "t.edf", "", nullptr);
    EXPECT_EQ(t.base_date, "25/12/2020");
    ASSERT_EQ(t.annotations.size(), 2u);
    EXPECT_EQ(t.annotations[1].text, "Beat marker test");
    // The text of a comment is what follows the '#', so it begins with a space.
    EXPECT_NE(std::find(t.comments.begin(), t.comments.end(), " <patient code>: X-0001"), t.comments.end());
}

TEST(FormatsRun, Format212OnlyWhenEverySampleFitsTwelveBits) {
    if (!have_data()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const ToolRun ok = ecgtool(dir, "filter " + kData + "/100 -o f212 --wfdb-format 212 -q");
    ASSERT_EQ(ok.status, 0) << ok.err;
    ASSERT_EQ(ecgtool(dir, "filter " + kData + "/100 -o f16 -q").status, 0);
    // The 16-bit output of the same filter run is the reference: the denser format must not change
    // a sample.
    EXPECT_EQ(read_wfdb(dir / "f212", nullptr).samples, read_wfdb(dir / "f16", nullptr).samples);
    // Format 212 puts two samples into 3 bytes, and record 100 has two signals, so each frame
    // takes 3 bytes.
    EXPECT_EQ(test::get_file(dir / "f212.dat").size(), 650000u * 3);
    // A level of 5000 units passes 12 bits: refused, nothing written.
    test::put_file(dir / "big.raw", test::le16(std::vector<std::int16_t>(1000, 5000)));
    // --no-hp matters here: the baseline stage would remove a constant level, and the 5000 units
    // would no longer pass the limit of 2047.
    const ToolRun big = ecgtool(dir, "filter big.raw --raw --channels 1 --rate 250 --no-hp -o s --wfdb-format 212 "
                                     "--plot p.svg -q");
    EXPECT_EQ(big.status, 1);
    EXPECT_TRUE(has(big.err, "s.dat: format 212 holds 12-bit samples (-2047 to 2047; -2048 marks a missing one)")) << big.err;
    // Exactly one newline, so the refusal is a single line with no further notes.
    EXPECT_EQ(std::count(big.err.begin(), big.err.end(), '\n'), 1);
    EXPECT_TRUE(big.out.empty()) << big.out;
    EXPECT_FALSE(test::file_present(dir / "s.hea"));
    EXPECT_FALSE(test::file_present(dir / "s.dat"));
    // A format number that the option does not offer is a usage error, hence status 2.
    EXPECT_EQ(ecgtool(dir, "filter " + kData + "/100 -o x --wfdb-format 8").status, 2);
}

TEST(FormatsRun, DamagedEdfInputFailsWithOneLineAndNoOutput) {
    ScratchDir dir;
    Recording rec;
    rec.rate = 100;
    rec.channels.resize(2);
    rec.channels[0].name = "I", rec.channels[1].name = "II";
    for (auto& ch : rec.channels) ch.gain = 200;
    // Samples are interleaved by frame: first a ramp from 0 to 49 for channel I, then a constant 3
    // for channel II.
    for (int k = 0; k < 1000; ++k) rec.samples.push_back(static_cast<std::int16_t>(k % 50)), rec.samples.push_back(3);
    write_edf(dir / "good.edf", rec, EdfType::edf, nullptr);
    const std::string good = test::get_file(dir / "good.edf");
    // The undamaged file has to pass first; otherwise the failures below could come from the
    // recording itself.
    const ToolRun ok = ecgtool(dir, "filter good.edf -o ok");
    ASSERT_EQ(ok.status, 0) << ok.err;
    std::string count_minus_one = good;
    // The count of data records is 8 characters at byte 236, after 8 + 80 + 80 + 8 + 8 + 8 + 44
    // bytes. EDF uses -1 for a count not yet known while recording.
    count_minus_one.replace(236, 8, "-1      ");
    const struct { const char* name; std::string bytes; } cases[] = {
        {"truncated", good.substr(0, good.size() - 7)},
        {"record count -1", count_minus_one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::put_file(dir / "bad.edf", c.bytes);
        const ToolRun r = ecgtool(dir, "filter bad.edf -o out --plot out.svg");
        EXPECT_EQ(r.status, 1);
        // The whole of standard error is compared, so an extra line or note fails the test. Both
        // kinds of damage give the same message.
        EXPECT_EQ(r.err, "ecgtool: bad.edf: not a valid EDF or BDF file (EDFlib finds format errors: header size, "
                         "record or sample counts, file length or header text)\n");
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Neither the recording nor the plot may appear, so the input has to be checked before
        // either output is put in place.
        EXPECT_FALSE(test::file_present(dir / "out.edf"));
        EXPECT_FALSE(test::file_present(dir / "out.svg"));
    }
}

} // namespace
} // namespace ecgtool
