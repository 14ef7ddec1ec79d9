// Runs of the built ecgtool on annotated recordings: record 100's reference
// labels and QRS detector output listed as rdann lists them, counted by
// info, and carried through EDF+, BDF+ and the packed container back into
// the same files; the EDF+ file of another writer through pack and unpack.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "records/formats/edf.hpp"
#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::has;
using test::kData;
using test::lines;
using test::ScratchDir;
using test::ToolRun;

TEST(AnnotationsRun, Record100ListedAsRdannListsIt) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const ToolRun r = ecgtool(dir, "annotations " + kData + "/100 -a atr");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, 89), "    0:00.050       18     +    0    0    0\t(N\n"
                                   "    0:00.214       77     N    0    0    0\n");
    EXPECT_EQ(lines(r.out), 2274u);
    EXPECT_TRUE(has(r.out, "\n   30:05.531   649991     N    0    0    0\n")) << r.out.substr(r.out.size() - 200);
    // The QRS detector's numbers and its opening comment.
    const ToolRun q = ecgtool(dir, "annotations " + kData + "/100 -a qrs -t s400");
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.out, "    0:00.000        0     \"    0    0    0\tgqrs -r 100\n"
                     "    0:00.178       64     N    0    0  100\n"
                     "    0:00.992      357     N    0    0  127\n");
    // -f/-t as the samples command takes them; CSV and JSON.
    const ToolRun c = ecgtool(dir, "annotations " + kData + "/100 -a atr -f 0:01 -t 2 -c");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "annotator,time,sample,symbol,subtype,chan,num,aux,duration\n"
                     "atr,1.027778,370,N,0,0,0,,\n"
                     "atr,1.838889,662,N,0,0,0,,\n");
    const ToolRun j = ecgtool(dir, "annotations " + kData + "/100 -a atr -t s20 --json");
    ASSERT_EQ(j.status, 0) << j.err;
    const auto o = nlohmann::json::parse(j.out.substr(0, j.out.find('\n')));
    EXPECT_EQ(o["symbol"], "+");
    EXPECT_EQ(o["sample"], 18);
    EXPECT_EQ(o["aux"], "(N");
    EXPECT_EQ(o["annotator"], "atr");
    // Both annotators, each after a line naming it.
    const ToolRun both = ecgtool(dir, "annotations " + kData + "/100");
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out.rfind("annotator atr\n", 0), 0u);
    EXPECT_TRUE(has(both.out, "\nannotator qrs\n"));
    EXPECT_EQ(lines(both.out), 2274u * 2 + 2);
    const ToolRun none = ecgtool(dir, "annotations " + kData + "/100 -a xyz");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(lines(none.err), 1u) << none.err;
}

TEST(AnnotationsRun, InfoCountsEachAnnotatorsMnemonics) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const ToolRun r = ecgtool(dir, "info " + kData + "/100");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "annotations 4548\n"
                           "annotator atr: 2274 annotations, 0.050 .. 1805.531 s: N 2239, A 33, V 1, + 1\n"
                           "annotator qrs: 2274 annotations, 0.000 .. 1805.494 s: N 2273, \" 1\n"))
        << r.out;
    const ToolRun j = ecgtool(dir, "info --json " + kData + "/100 --annotators atr");
    ASSERT_EQ(j.status, 0) << j.err;
    const auto o = nlohmann::json::parse(j.out.substr(0, j.out.find('\n')));
    ASSERT_EQ(o["annotators"].size(), 1u);
    EXPECT_EQ(o["annotators"][0]["name"], "atr");
    EXPECT_EQ(o["annotators"][0]["count"], 2274);
    EXPECT_EQ(o["annotators"][0]["mnemonics"], nlohmann::json({{"N", 2239}, {"A", 33}, {"V", 1}, {"+", 1}}));
    EXPECT_EQ(o["annotations"], 2274);
}

TEST(AnnotationsRun, CarriedThroughEveryFormatIntoTheSameFiles) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    const std::string atr = test::get_file(kData + "/100.atr"), qrs = test::get_file(kData + "/100.qrs");
    const struct {
        const char* name;
        std::vector<std::string> runs; // the last writes record "back"
        bool both;                     // back.atr and back.qrs, else back.NAME of the one annotator
        const char* annotator;
    } cases[] = {
        {"EDF+ atr", {"convert 100 --annotators atr -o x.edf", "convert x.edf -o back --format wfdb"}, false, "atr"},
        {"EDF+ qrs",
         {"convert 100 --annotators qrs -o x.edf", "convert x.edf -o back --format wfdb --annotator qrs"},
         false,
         "qrs"},
        {"BDF+ atr", {"convert 100 --annotators atr -o x.bdf", "convert x.bdf -o back --format wfdb"}, false, "atr"},
        {"pack", {"pack 100 -o x.pack", "unpack x.pack -o back"}, true, ""},
        {"pack v4", {"pack 100 -o x.pack --container-version 4", "unpack x.pack -o back"}, true, ""},
        {"filter", {"filter 100 -o back"}, true, ""},
        {"convert 212", {"convert 100 -o back --wfdb-format 212"}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (std::string run : c.runs) {
            if (run.find(" 100 ") != std::string::npos) run.replace(run.find(" 100 "), 5, " " + kData + "/100 ");
            const ToolRun r = ecgtool(dir, run);
            ASSERT_EQ(r.status, 0) << run << ": " << r.err;
        }
        if (c.both) {
            EXPECT_EQ(test::get_file(dir / "back.atr"), atr);
            EXPECT_EQ(test::get_file(dir / "back.qrs"), qrs);
        } else {
            const std::string file = std::string("back.") + c.annotator;
            EXPECT_EQ(test::get_file(dir / file), c.annotator == std::string("atr") ? atr : qrs) << file;
        }
    }
}

TEST(AnnotationsRun, StreamMovesThemWithThePrimingFrames) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const ToolRun s = ecgtool(dir, "stream " + kData + "/100 -o st");
    ASSERT_EQ(s.status, 0) << s.err;
    // 288 frames primed the filters (the report says so): the beat at input sample
    // 370 stands at 82; the rhythm mark and the beat before it, in the
    // priming frames, are left out with a note (two of atr's, two of qrs's).
    EXPECT_TRUE(has(s.out, "the first 288 frames primed")) << s.out;
    EXPECT_TRUE(has(s.err, "4 annotations in the frames that primed the filters (before input frame 288)")) << s.err;
    const ToolRun a = ecgtool(dir, "annotations st -a atr -t s400");
    EXPECT_EQ(a.out, "    0:00.228       82     N    0    0    0\n    0:01.039      374     N    0    0    0\n");
}

TEST(AnnotationsRun, EdfAnnotationsThroughPackAndBackToWfdb) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const std::string edf = kData + "/test01_00s.edf";
    ASSERT_EQ(ecgtool(dir, "pack " + edf + " -o x.pack").status, 0);
    const ToolRun u = ecgtool(dir, "unpack x.pack -o back.edf");
    ASSERT_EQ(u.status, 0) << u.err;
    const Recording in = read_edf(edf, "", nullptr), out = read_edf(dir / "back.edf", "", nullptr);
    ASSERT_EQ(out.annotations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out.annotations[i].onset, in.annotations[i].onset);
        EXPECT_EQ(out.annotations[i].duration, in.annotations[i].duration);
        EXPECT_EQ(out.annotations[i].text, in.annotations[i].text);
    }
    // To WFDB: the annotator the option names, the duration one note.
    const ToolRun w = ecgtool(dir, "unpack x.pack -o w --annotator ref");
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_TRUE(has(w.err, "w.ref: 1 annotation with a duration: the durations are not kept")) << w.err;
    EXPECT_EQ(ecgtool(dir, "annotations w").out, "    0:01.500      750     \"    0    0    0\tCalibration\n"
                                                 "    0:04.200     2100     \"    0    0    0\tBeat marker test\n");
}

TEST(AnnotationsRun, AnnotatorsChosenAndBadFilesNamed) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    // No annotators: no annotation files.
    ASSERT_EQ(ecgtool(dir, "convert " + kData + "/100 -o plain --annotators none").status, 0);
    EXPECT_EQ(test::get_file(dir / "plain.hea").empty(), false);
    EXPECT_TRUE(test::get_file(dir / "plain.atr").empty());
    // A file beside the record that is no annotation file: one note naming
    // it, the others read.
    ASSERT_EQ(ecgtool(dir, "convert " + kData + "/100 -o r").status, 0);
    test::put_file(dir / "r.bad", "xyz");
    const ToolRun i = ecgtool(dir, "info r");
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_TRUE(has(i.err, "r.bad: byte 2: the file ends inside a word")) << i.err;
    EXPECT_TRUE(has(i.out, "annotator atr: 2274")) << i.out;
    EXPECT_FALSE(has(i.out, "annotator bad")) << i.out;
    // Named, it is an error of one line.
    const ToolRun n = ecgtool(dir, "info r --annotators bad");
    EXPECT_EQ(n.status, 1);
    EXPECT_EQ(lines(n.err), 1u) << n.err;
    const ToolRun bad = ecgtool(dir, "convert r -o s --annotator 'a.b'");
    EXPECT_EQ(bad.status, 2) << bad.err;
}

// An EDF+ file of annotations alone (another writer's): listed, counted,
// converted to a WFDB record of no signals and to EDF+ and back with the
// same annotations; what needs samples is refused in one line.
TEST(AnnotationsRun, AnnotationsOnlyFileListedConvertedAndRefusedForSamples) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    const std::string edf = kData + "/wfdb/test_edfann.edf";
    const ToolRun i = ecgtool(dir, "info " + edf);
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_EQ(i.err, "");
    EXPECT_TRUE(has(i.out, "rate      100 Hz\n")) << i.out;
    EXPECT_TRUE(has(i.out, "signals   none (annotations only")) << i.out;
    EXPECT_TRUE(has(i.out, "annotator (unnamed): 856 annotations, 0.000 .. 25618.740 s")) << i.out;
    const ToolRun list = ecgtool(dir, "annotations " + edf + " -c");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(lines(list.out), 857u);
    EXPECT_EQ(list.out.substr(0, 215), "annotator,time,sample,symbol,subtype,chan,num,aux,duration\n"
                                       ",0.000000,0,\"\"\"\",0,0,0,Sleep stage W,30.000000\n"
                                       ",30.000000,3000,\"\"\"\",0,0,0,Sleep stage W,30.000000\n"
                                       ",33.430000,3343,\"\"\"\",0,0,0,Lights off@@EEG F4-A1,0.000000\n");
    // To WFDB: a header of no signals at the annotations' rate, and the
    // annotation file; read back, the same list without the durations.
    const ToolRun w = ecgtool(dir, "convert " + edf + " -o w --format wfdb");
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_TRUE(has(w.out, "856 annotations, no signals -> ")) << w.out;
    EXPECT_EQ(test::get_file(dir / "w.hea"), "w 0 100 0 23:59:30 01/01/2001\n# <patient code>: SN001\n");
    EXPECT_TRUE(test::get_file(dir / "w.dat").empty());
    const ToolRun wl = ecgtool(dir, "annotations w -c");
    ASSERT_EQ(wl.status, 0) << wl.err;
    std::string want; // each line of the EDF+ list with annotator atr and no duration
    for (std::size_t at = 0; at < list.out.size();) {
        const std::size_t end = list.out.find('\n', at);
        const std::string line = list.out.substr(at, end - at);
        want += at == 0 ? line : "atr" + line.substr(0, line.rfind(',') + 1);
        want += "\n";
        at = end + 1;
    }
    EXPECT_EQ(wl.out, want);
    // To EDF+ and back: the same list, durations too; written again, the same bytes.
    ASSERT_EQ(ecgtool(dir, "convert " + edf + " -o e.edf").status, 0);
    EXPECT_EQ(ecgtool(dir, "annotations e.edf -c").out, list.out);
    ASSERT_EQ(ecgtool(dir, "convert e.edf -o f.edf").status, 0);
    EXPECT_EQ(test::get_file(dir / "f.edf"), test::get_file(dir / "e.edf"));
    for (const std::string& in : {edf, std::string("w")}) {
        for (const char* command : {"filter IN -o x", "stream IN -o x", "samples IN", "roundtrip IN",
                                    "convert IN -o x --from 1"}) {
            std::string args = command;
            args.replace(args.find("IN"), 2, in);
            SCOPED_TRACE(args);
            const ToolRun r = ecgtool(dir, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(lines(r.err), 1u) << r.err;
            EXPECT_TRUE(has(r.err, "annotations only")) << r.err;
        }
    }
}

// Annotations alone packed into a container without records, in the
// default version and the lossless one: info lists them, and unpack writes
// them as convert writes the source, to EDF+ and to WFDB.
void expect_packed_as_converted(const ScratchDir& dir, const std::string& in, std::size_t annotations) {
    const ToolRun list = ecgtool(dir, "annotations " + in + " -c");
    ASSERT_EQ(list.status, 0) << list.err;
    ASSERT_EQ(lines(list.out), annotations + 1);
    ASSERT_EQ(ecgtool(dir, "convert " + in + " -o c --format wfdb").status, 0);
    for (const char* how : {"", " --lossless"}) {
        SCOPED_TRACE(std::string("pack") + how);
        const ToolRun p = ecgtool(dir, "pack " + in + how + " -o x.pack");
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_TRUE(has(p.out, std::to_string(annotations) + " annotations, no signals -> x.pack")) << p.out;
        const ToolRun i = ecgtool(dir, "info x.pack");
        ASSERT_EQ(i.status, 0) << i.err;
        EXPECT_TRUE(has(i.out, "frames    0 in 0 packed records\n")) << i.out;
        EXPECT_TRUE(has(i.out, "signals   none (annotations only")) << i.out;
        EXPECT_TRUE(has(i.out, "annotations " + std::to_string(annotations) + "\n")) << i.out;
        EXPECT_EQ(ecgtool(dir, "annotations x.pack -c").out, list.out);
        const ToolRun e = ecgtool(dir, "unpack x.pack -o back.edf");
        ASSERT_EQ(e.status, 0) << e.err;
        EXPECT_TRUE(has(e.out, std::to_string(annotations) + " annotations, no signals -> back.edf")) << e.out;
        EXPECT_EQ(ecgtool(dir, "annotations back.edf -c").out, list.out);
        ASSERT_EQ(ecgtool(dir, "unpack x.pack -o w --format wfdb").status, 0);
        EXPECT_EQ(test::get_file(dir / "w.atr"), test::get_file(dir / "c.atr"));
        EXPECT_FALSE(test::get_file(dir / "w.atr").empty());
        // The header as convert writes it, but for the record's name.
        std::string hea = test::get_file(dir / "c.hea");
        hea.replace(0, 1, "w");
        EXPECT_EQ(test::get_file(dir / "w.hea"), hea);
        const ToolRun cut = ecgtool(dir, "unpack x.pack -o y.edf --from 1");
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(lines(cut.err), 1u) << cut.err;
        EXPECT_TRUE(has(cut.err, "annotations only, no signals: --from and --to cut frames")) << cut.err;
        const ToolRun samples = ecgtool(dir, "samples x.pack");
        EXPECT_EQ(samples.status, 1);
        EXPECT_EQ(lines(samples.err), 1u) << samples.err;
        EXPECT_TRUE(has(samples.err, "x.pack: annotations only, no signals: this needs samples")) << samples.err;
    }
    // A version whose annotations are no section of their own: one line.
    const ToolRun old = ecgtool(dir, "pack " + in + " --container-version 2 -o y.pack");
    EXPECT_EQ(old.status, 2);
    EXPECT_EQ(lines(old.err), 1u) << old.err;
    EXPECT_TRUE(has(old.err, "annotations only, no signals: container version 2 needs samples")) << old.err;
    EXPECT_FALSE(test::file_present(dir / "y.pack"));
}

TEST(AnnotationsRun, AnnotationsOnlyFilePackedAndUnpackedAsConvertWritesIt) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << kData;
    ScratchDir dir;
    expect_packed_as_converted(dir, kData + "/wfdb/test_edfann.edf", 856);
}

TEST(AnnotationsRun, SmallAnnotationsOnlyFilePackedAndUnpacked) {
    ScratchDir dir;
    Recording rec;
    rec.name = "s";
    rec.rate = 250;
    rec.base_time = "08:15:00";
    rec.base_date = "02/03/2021";
    rec.annotations = {{0.5, 2, "Lights off"}, {1.25, -1, "Arousal"}, {7, 0.75, "Sleep stage 1"}};
    write_edf(dir / "s.edf", rec, EdfType::edf, nullptr);
    expect_packed_as_converted(dir, "s.edf", 3);
}

// A record at a rate that is not whole (62.5 Hz), through the outputs that
// hold only the whole rate (63 Hz: EDF+, the packed file): the frames keep
// their places, and each annotation stays at its frame. WFDB keeps the rate.
TEST(AnnotationsRun, AnnotationsStayAtTheirFramesWhereTheRateIsMadeWhole) {
    ScratchDir dir;
    test::put_file(dir / "nf.hea", "nf 1 62.5 2000\nnf.dat 16 200 16 0 0 0 0 I\n");
    test::put_file(dir / "nf.dat", std::string(4000, '\0'));
    // N at frame 90, V at frame 1890 (a SKIP of 1800, then the V).
    const auto word = [](unsigned code, unsigned value) {
        const unsigned w = (code << 10) | value;
        return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
    };
    test::put_file(dir / "nf.atr",
                   word(1, 90) + word(59, 0) + std::string{0, 0, static_cast<char>(1800 & 0xFF), 1800 >> 8} +
                       word(5, 0) + word(0, 0));
    const struct {
        std::vector<std::string> runs;
        std::string out;
    } cases[] = {
        {{"convert nf -o e.edf"}, "e.edf"},
        {{"convert nf -o b.bdf"}, "b.bdf"},
        {{"convert nf -o w"}, "w"},
        {{"pack nf -o p.pack --lp 20", "unpack p.pack -o p"}, "p"},
        {{"pack nf -o l.pack --lossless", "unpack l.pack -o l.edf"}, "l.edf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        for (const std::string& run : c.runs) ASSERT_EQ(ecgtool(dir, run + " -q").status, 0) << run;
        const ToolRun r = ecgtool(dir, "annotations " + c.out + " -c");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> samples;
        std::istringstream rows(r.out);
        std::string row;
        std::getline(rows, row); // the heading
        while (std::getline(rows, row)) {
            const std::size_t a = row.find(',') + 1, b = row.find(',', a) + 1;
            samples.push_back(row.substr(b, row.find(',', b) - b));
        }
        EXPECT_EQ(samples, (std::vector<std::string>{"90", "1890"})) << r.out;
    }
}

} // namespace
} // namespace ecgtool
