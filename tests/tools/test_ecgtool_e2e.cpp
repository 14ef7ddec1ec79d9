// End-to-end runs of the built ecgtool: every command on generated input
// and on the real records, compared with direct calls of the library; bad
// input and its exit codes; nothing half-written left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "records/formats/container.hpp"
#include "records/formats/wfdb.hpp"
#include "records/model/leads.hpp"
#include "records/model/stats.hpp"
#include "records/model/synth.hpp"
#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::lines;
using test::ScratchDir;
using test::ToolRun;

// A 3-lead raw recording from the synthetic model: 25 s at 500 Hz.
Recording generated_input(const ScratchDir& dir) {
    // 25 s at 500 Hz in three leads gives 12500 frames, 37500 values and a 75000-byte file.
    // Several expectations further down rest on these sizes.
    SynthOptions o;
    o.seconds = 25;
    o.seed = 7;
    Recording rec = select_leads(synth_ecg(o), "II,V1,V5");
    std::vector<std::int16_t> s = rec.samples;
    // Shifting the signal makes the zero level matter: a sample of -30 is stored as 70, and a run
    // that ignored --zero 100 would filter a signal sitting 100 units off its zero.
    for (auto& v : s) v = static_cast<std::int16_t>(v + 100); // a zero level of 100
    test::put_file(dir / "gen.raw", test::le16(s));
    rec.samples = s;
    // A raw file carries no gain or lead names, so the expected recording takes what the tool
    // reports for one: gain 0 for unknown, and the channel index as name ("0", "1", "2"). The
    // index comes from the element's distance to the start of the vector.
    for (auto& ch : rec.channels) ch.gain = 0, ch.name = std::to_string(&ch - rec.channels.data());
    return rec;
}

// Must agree with generated_input. The container test also compares an input's args with this text
// to decide whether gen.raw has to be written.
const char* kRawArgs = "gen.raw --raw --channels 3 --rate 500 --zero 100";

struct Input {
    const char* name;
    std::string args; // REC and its options
    std::string path; // WFDB record, empty for the generated raw input
};

// The generated input is always there, and the real records join only where the shared data is
// installed. Without it the tests that loop over this list still run, on one input.
std::vector<Input> inputs() {
    std::vector<Input> in = {{"generated", kRawArgs, ""}};
    if (test::shared_data_present()) {
        in.push_back({"100", ECGDSP_SHARED_DATA "/100", ECGDSP_SHARED_DATA "/100"});
        in.push_back({"test01_00s", ECGDSP_SHARED_DATA "/test01_00s", ECGDSP_SHARED_DATA "/test01_00s"});
    }
    return in;
}

// For the generated input this also writes gen.raw into dir, so it has to run before the tool
// does. The real records are read where they lie.
Recording load(const ScratchDir& dir, const Input& in) {
    return in.path.empty() ? generated_input(dir) : read_wfdb(in.path, nullptr);
}

// The generated recording's own adc_zero does not know about the 100 added to its samples, so that
// level is given here. Real records take theirs from the header.
std::vector<double> zeros_of(const Recording& rec, const Input& in) {
    std::vector<double> z;
    for (const auto& ch : rec.channels) z.push_back(in.path.empty() ? 100.0 : ch.adc_zero);
    return z;
}

// Runs the tool and FIdAll on the same samples and settings and expects equal output, bit for bit,
// with the rate and the channel data carried over.
TEST(EcgtoolRun, FilterWritesWhatFIdAllGives) {
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        ScratchDir dir;
        const Recording rec = load(dir, in);
        // These values differ from the 40, 0.5 and 0.2 that match a stream run without options, so
        // an option that was ignored would show in the samples.
        const ToolRun r = ecgtool(dir, "filter " + in.args + " -o out --lp 35 --hp 0.6 --length 0.3");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::int16_t> want = rec.samples;
        std::vector<double> zero = zeros_of(rec, in);
        // The length is the count of values over all channels, not of frames: 37500 for the
        // generated input. The samples are filtered in place, hence the copy.
        FIdAll(want.data(), static_cast<int>(want.size()), rec.channel_count(), rec.rate, 35, 0.6, 0.3, zero.data(),
               nullptr, nullptr);
        std::vector<std::string> warnings;
        const Recording out = read_wfdb(dir / "out", &warnings);
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(out.samples, want);
        EXPECT_EQ(out.rate, rec.rate);
        ASSERT_EQ(out.channel_count(), rec.channel_count());
        for (int c = 0; c < rec.channel_count(); ++c) {
            EXPECT_EQ(out.channels[static_cast<std::size_t>(c)].gain, rec.channels[static_cast<std::size_t>(c)].gain);
            EXPECT_EQ(out.channels[static_cast<std::size_t>(c)].adc_zero, rec.channels[static_cast<std::size_t>(c)].adc_zero);
            // The baseline stage pulls the output's 0 mV to the zero level.
            EXPECT_EQ(out.channels[static_cast<std::size_t>(c)].baseline, zero[static_cast<std::size_t>(c)]);
        }
        // out.hea, out.dat (+ gen.raw), and the input's annotation files
        // (record 100: out.atr, out.qrs).
        const std::size_t annotators = in.name == std::string("100") ? 2 : 0;
        // The generated case has gen.raw beside the two outputs, so 3 files. Record 100 gives 2 +
        // 2 = 4 and the other real record 2. A leftover temporary would raise the count.
        EXPECT_EQ(dir.files().size(), (in.path.empty() ? 3u : 2u) + annotators);
        if (annotators) {
            EXPECT_EQ(test::get_file(dir / "out.atr"), test::get_file(in.path + ".atr"));
            EXPECT_EQ(test::get_file(dir / "out.qrs"), test::get_file(in.path + ".qrs"));
        }
    }
}

// The blocks of the tool give what one SetData call over the whole
// recording gives: state carries from call to call and the ring is read
// right across its wrap.
TEST(EcgtoolRun, StreamEqualsOneSetDataCallForAnyBlockSize) {
    // Each row pairs the command-line text with the arguments that ask the library for the same
    // thing, so the two halves must be edited together.
    const struct { const char* options; int do_lp, do_hp, mode; } variants[] = {
        {"", 1, 1, 0}, {" --no-lp", 0, 1, 0}, {" --no-hp", 1, 0, 0}, {" --no-lp --no-hp", 0, 0, 0}, {" --mode 3", 1, 1, 3},
    };
    for (const Input& in : inputs()) {
        for (const auto& v : variants) {
            // Real records run only with the empty options, which keeps the five variants to the
            // short generated input.
            if (!in.path.empty() && v.options[0] != '\0') continue; // the variants on the generated input
            SCOPED_TRACE(std::string(in.name) + v.options);
            ScratchDir dir;
            const Recording rec = load(dir, in);
            std::vector<double> zero = zeros_of(rec, in);
            // This prepares the filter state inside the test's own process and must precede
            // SetData. The tool runs as a separate process with its own state, so neither disturbs
            // the other.
            SetUpFilters(40, 0.5, rec.rate, 0.2, rec.channel_count(), zero.data(), v.mode);
            // Both buffers are as long as the whole recording, so this reference call never has to
            // overwrite earlier values, whereas the tool goes through its ring block by block.
            std::vector<short> raw(rec.samples.size()), filt(rec.samples.size()), ecg(rec.samples.begin(), rec.samples.end());
            short *rp = raw.data(), *fp = filt.data();
            int filled = 0, pos = 0, total = 0;
            // SetData takes the addresses of the buffer pointers, hence rp and fp, and reports
            // through total how many values it produced.
            SetData(static_cast<int>(ecg.size()), v.do_lp, v.do_hp, ecg.data(), &rp, &fp, &filled, &pos, &total,
                    static_cast<int>(raw.size()));
            // Only the values reported as produced are compared; the rest of the buffer is still
            // its initial zeros.
            filt.resize(static_cast<std::size_t>(total));
            // Neither size divides the generated input's 12500 frames: 37 leaves 31 and 1000
            // leaves 500, so the short last block is tested too.
            for (const char* block : {"37", "1000"}) {
                const ToolRun r = ecgtool(dir, "stream " + in.args + " -o s" + block + " --block " + block + v.options);
                ASSERT_EQ(r.status, 0) << r.err;
                const Recording out = read_wfdb(dir / (std::string("s") + block), nullptr);
                EXPECT_EQ(out.samples.size(), filt.size()) << block;
                // The four-iterator form returns false for unequal lengths and never reads past
                // the shorter range, which matters because the size check above does not stop the
                // test.
                EXPECT_TRUE(std::equal(filt.begin(), filt.end(), out.samples.begin(), out.samples.end())) << block;
            }
        }
    }
}

// The 8-channel records of the tree, packed and restored by the library.
// One tree of all records through the library: either each record filtered
// by the compressor on its own, or the whole recording filtered first by
// FIdAll and every record handed marked as filtered.
std::vector<std::int16_t> direct_round_trip(const Recording& rec, const std::vector<double>& zero_in, double seconds,
                                            bool filtered_as_one) {
    // The compressor is fed eight interleaved channels whatever the recording has. The padding is
    // added here and taken off again by take_real at the end.
    std::vector<std::int16_t> eight = pad_to_eight(rec);
    // Padding channels keep a zero level of 0. The array sets the limit: zero_in may hold at most
    // 8 levels.
    double zero[8] = {};
    for (std::size_t c = 0; c < zero_in.size(); ++c) zero[c] = zero_in[c];
    if (filtered_as_one) {
        FIdAll(eight.data(), static_cast<int>(eight.size()), 8, rec.rate, 40, 0.5, 0.2, zero, nullptr, nullptr);
    }
    // The lengths are in frames. They decide where records begin and end, so seconds must equal
    // the --seconds of the run being compared.
    const auto lengths = record_lengths(rec.frames(), rec.rate, seconds);
    ecgdsp::host::NodePtr root = ecgdsp::host::new_node("root");
    std::vector<RecordNode*> data;
    std::size_t at = 0;
    for (std::uint32_t len : lengths) {
        RecordNode* r = ecgdsp::host::add_child(root.get(), ecgdsp::host::new_node("record"));
        // Frames turn into values by 8 and into bytes by 16. After a first record of 2000 frames
        // the next one starts at value 16000, and a record that long takes 32000 bytes. The
        // collected pointers belong to the tree and are valid only while root lives.
        data.push_back(ecgdsp::host::add_child(r, ecgdsp::host::new_node("Data", eight.data() + at * 8, static_cast<int>(len * 16),
                                                                          filtered_as_one ? "IntelFilter " : "")));
        at += len;
    }
    // Both calls work on the same tree and store their results through the callback, so after the
    // second one each Data node holds restored samples in place of the packed ones.
    CompressEcgPackets(root.get(), 40, 0.5, rec.rate, zero, nullptr, nullptr, &ecgdsp::host::store_into_node);
    DeCompressEcgPackets(root.get(), nullptr, nullptr, &ecgdsp::host::store_into_node);
    std::vector<std::int16_t> out;
    for (RecordNode* d : data) {
        // DataLen counts bytes, so half of it is the number of 16-bit samples.
        const auto* s = static_cast<const std::int16_t*>(d->DataBuf);
        out.insert(out.end(), s, s + d->DataLen / 2);
    }
    return take_real(out, rec.channel_count());
}

// Packs twice to show the output is repeatable, unpacks, and compares the samples with the
// library's own round trip over records of the same length.
TEST(EcgtoolRun, PackAndUnpackGiveTheLibrarysRoundTrip) {
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        ScratchDir dir;
        const Recording rec = load(dir, in);
        ASSERT_EQ(ecgtool(dir, "pack " + in.args + " -o a.pack --seconds 4").status, 0);
        const ToolRun r = ecgtool(dir, "pack " + in.args + " -o b.pack --seconds 4");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::get_file(dir / "a.pack"), test::get_file(dir / "b.pack")); // same bytes every run
        const ToolRun u = ecgtool(dir, "unpack b.pack -o back");
        ASSERT_EQ(u.status, 0) << u.err;
        const Recording back = read_wfdb(dir / "back", nullptr);
        EXPECT_EQ(back.rate, rec.rate);
        ASSERT_EQ(back.channel_count(), rec.channel_count());
        for (int c = 0; c < rec.channel_count(); ++c) {
            EXPECT_EQ(back.channels[static_cast<std::size_t>(c)].name, rec.channels[static_cast<std::size_t>(c)].name);
            // The restored samples sit around the zero level the filter used, so that level has to
            // come back as the baseline.
            EXPECT_EQ(back.channels[static_cast<std::size_t>(c)].baseline, zeros_of(rec, in)[static_cast<std::size_t>(c)]);
        }
        // The 4 repeats --seconds 4. The last argument is true because a pack without
        // --container-version filters the whole recording first.
        EXPECT_EQ(back.samples, direct_round_trip(rec, zeros_of(rec, in), 4, true));
        const std::string packed = test::get_file(dir / "b.pack");
        const Container c = parse_container(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), "b.pack");
        EXPECT_EQ(c.frames(), rec.frames());
        // The mark tells the compressor that a record is already filtered, so each record has to
        // carry it, not just the first.
        for (const auto& record : c.records) EXPECT_NE(record.attr.find("IntelFilter"), std::string::npos);
        // A version that filters each record on its own gives what it gave.
        ASSERT_EQ(ecgtool(dir, "pack " + in.args + " -o v3.pack --seconds 4 --container-version 3").status, 0);
        ASSERT_EQ(ecgtool(dir, "unpack v3.pack -o back3").status, 0);
        // Version 3 leaves the filtering to each record, hence false here. The filter then starts
        // afresh at each record boundary, so the two modes are compared with separate references.
        EXPECT_EQ(read_wfdb(dir / "back3", nullptr).samples, direct_round_trip(rec, zeros_of(rec, in), 4, false));
    }
}

// Version 3 restores what version 2 restores, bit for bit, on the real
// records and on synthetic ones of 1 to 8 leads, and roundtrip's quality
// figures are the same to the last digit; only the sizes differ.
TEST(EcgtoolRun, CodedContainerRestoresWhatTheStoredOneRestores) {
    std::vector<Input> all = inputs();
    SynthOptions o;
    o.seconds = 23;
    const Recording eight = synth_ecg(o);
    // Entry n - 1 names exactly n leads, so the loop below covers each channel count from 1 to 8
    // and with it each amount of padding.
    const std::vector<std::string> names = {"I", "I,V2", "II,V1,V5", "I,II,V3,V6", "I,II,V1,V2,V3",
                                            "I,II,V1,V2,V3,V4", "I,II,V1,V2,V3,V4,V5", "I,II,V1,V2,V3,V4,V5,V6"};
    // Declared outside the loop because the raw files written here are read by later runs, each of
    // which works in a directory of its own.
    ScratchDir synth;
    for (std::size_t n = 1; n <= 8; ++n) {
        const Recording rec = select_leads(eight, names[n - 1]);
        const std::string file = synth / ("s" + std::to_string(n) + ".raw");
        test::put_file(file, test::le16(rec.samples));
        all.push_back({"synthetic", file + " --raw --channels " + std::to_string(n) + " --rate 500", ""});
    }
    for (const Input& in : all) {
        SCOPED_TRACE(in.name + std::string(" ") + in.args);
        ScratchDir dir;
        // Only the generated input has to be created in the new directory. The synthetic files
        // already exist under synth, and the real records are read in place.
        if (in.args == kRawArgs) generated_input(dir);
        ASSERT_EQ(ecgtool(dir, "pack " + in.args + " -o v2.pack --container-version 2").status, 0);
        const ToolRun p = ecgtool(dir, "pack " + in.args + " -o v3.pack --container-version 3");
        ASSERT_EQ(p.status, 0) << p.err;
        ASSERT_EQ(ecgtool(dir, "unpack v2.pack -o r2").status, 0);
        ASSERT_EQ(ecgtool(dir, "unpack v3.pack -o r3").status, 0);
        // Only the signal files are compared. An unpacked header names the container it came from
        // in a comment, so the two headers differ by design.
        EXPECT_EQ(test::get_file(dir / "r3.dat"), test::get_file(dir / "r2.dat"));
        const std::string v2 = test::get_file(dir / "v2.pack"), v3 = test::get_file(dir / "v3.pack");
        EXPECT_LT(v3.size(), v2.size());
        // The size pack prints must be that of the file it left on disk.
        EXPECT_NE(p.out.find("-> v3.pack, " + std::to_string(v3.size()) + " bytes (container version 3, zstd level"),
                  std::string::npos)
            << p.out;
        const ToolRun t2 = ecgtool(dir, "roundtrip " + in.args + " --container-version 2");
        const ToolRun t3 = ecgtool(dir, "roundtrip " + in.args + " --container-version 3");
        ASSERT_EQ(t3.status, 0) << t3.err;
        // The leading newline anchors the search to the start of a line. All that is printed
        // before it, the quality figures included, must be identical for both versions; the sizes
        // that follow may differ.
        const std::size_t c2 = t2.out.find("\ncompression ratio"), c3 = t3.out.find("\ncompression ratio");
        ASSERT_NE(c3, std::string::npos);
        EXPECT_EQ(t3.out.substr(0, c3), t2.out.substr(0, c2));
        EXPECT_NE(t3.out.find("container file " + std::to_string(v3.size()) + " bytes"), std::string::npos) << t3.out;
    }
}

// The sizes pack reports: the file's, and its ratios against the real
// leads at 16 bits, the input's files and eight channels, as measured here.
TEST(EcgtoolRun, PackReportsItsRatiosAgainstLeadsInputAndEightChannels) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no shared recordings";
    // leads is the record's real channel count, without padding, and at_least is a floor on the
    // measured ratio, so better compression passes and worse fails.
    const struct {
        const char* record;
        int leads;
        double at_least; // against the real leads
    } records[] = {{"100", 2, 12.0}, {"test01_00s", 4, 9.0}};
    for (const auto& k : records) {
        SCOPED_TRACE(k.record);
        ScratchDir dir;
        const std::string path = std::string(ECGDSP_SHARED_DATA "/") + k.record;
        // The signal's ratio: the annotation files are left out.
        const ToolRun p = ecgtool(dir, "pack " + path + " -o x.pack --annotators none");
        ASSERT_EQ(p.status, 0) << p.err;
        const Recording rec = read_wfdb(path, nullptr);
        const double file = static_cast<double>(test::get_file(dir / "x.pack").size());
        // Two bytes per sample of the real leads: 1000 frames of 2 leads would count as 4000 bytes
        // here, and as 16000 against eight channels.
        const double real = static_cast<double>(rec.frames()) * k.leads * 2;
        // The input's size is header plus signal file. Annotation files are left out on both
        // sides, to match --annotators none.
        const double input =
            static_cast<double>(test::get_file(path + ".hea").size() + test::get_file(path + ".dat").size());
        char want[256];
        // The expected sentence is built with the same two-decimal rounding as the report, so it
        // can be searched for as text. The floor below is tested on the unrounded ratio.
        std::snprintf(want, sizeof want,
                      "%.2f:1 against the %d real leads at 16 bits, %.2f:1 against the input's %.0f bytes, %.2f:1 "
                      "against 8 channels\n",
                      real / file, k.leads, input / file, input, static_cast<double>(rec.frames()) * 16 / file);
        EXPECT_NE(p.out.find(want), std::string::npos) << p.out << want;
        EXPECT_GE(real / file, k.at_least);
    }
}

// roundtrip's figures are those of x (the recording filtered as one, as
// pack filters it) against the restored samples.
TEST(EcgtoolRun, RoundtripReportsPrdAndPrdnOfTheRestoredRecords) {
    // Recomputes each figure from direct library calls, then reads the printed table back and
    // compares the two.
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        ScratchDir dir;
        const Recording rec = load(dir, in);
        const ToolRun r = ecgtool(dir, "roundtrip " + in.args + " --seconds 4");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::int16_t> restored = direct_round_trip(rec, zeros_of(rec, in), 4, true);
        std::vector<std::int16_t> x = pad_to_eight(rec);
        double zero[8] = {};
        const auto z = zeros_of(rec, in);
        std::copy(z.begin(), z.end(), zero);
        // The reference is the filtered signal, not the recorded one. It uses the settings
        // direct_round_trip uses, so the error measured is that of the compression alone.
        FIdAll(x.data(), static_cast<int>(x.size()), 8, rec.rate, 40, 0.5, 0.2, zero, nullptr, nullptr);
        const std::vector<std::int16_t> real = take_real(x, rec.channel_count());
        ErrorSums all;
        std::istringstream text(r.out);
        std::string line;
        int lead_lines = 0;
        while (std::getline(text, line)) {
            for (int c = 0; c < rec.channel_count(); ++c) {
                // A lead's row starts with its name and a space. Searching backwards from position
                // 0 matches only there, and the space keeps a name such as V1 from matching V10.
                if (line.rfind(rec.channels[static_cast<std::size_t>(c)].name + " ", 0) != 0) continue;
                const ErrorSums s = compare_channel(real, restored, rec.channel_count(), c);
                double prd = 0, prdn = 0;
                ASSERT_EQ(std::sscanf(line.c_str() + rec.channels[static_cast<std::size_t>(c)].name.size(), "%lf %lf", &prd, &prdn), 2) << line;
                // The tolerance leaves room for a figure rounded to three decimals, which is off
                // by at most 0.0005.
                EXPECT_NEAR(prd, s.prd(), 6e-4) << line;
                EXPECT_NEAR(prdn, s.prdn(), 6e-4) << line;
                ++lead_lines;
            }
        }
        // Without this count a table that lost its rows would pass, since the comparisons above
        // run only for rows that are found.
        EXPECT_EQ(lead_lines, rec.channel_count()) << r.out;
        // The overall figure comes from the error sums of the channels added together, not from an
        // average of their percentages.
        for (int c = 0; c < rec.channel_count(); ++c) all.add(compare_channel(real, restored, rec.channel_count(), c));
        const std::size_t o = r.out.find("\noverall ");
        ASSERT_NE(o, std::string::npos) << r.out;
        double prd = 0, prdn = 0;
        // The 9 skips the matched text itself: a newline, the seven letters of "overall" and a
        // space.
        ASSERT_EQ(std::sscanf(r.out.c_str() + o + 9, "%lf %lf", &prd, &prdn), 2);
        EXPECT_NEAR(prd, all.prd(), 6e-4);
        EXPECT_NEAR(prdn, all.prdn(), 6e-4);
        // The restored records follow the filtered ones: the error is
        // smaller than the signal's own deviation.
        EXPECT_LT(prdn, 100.0);
        // The same ratio is expected for each input, whatever its signal or lead count; the size
        // of the container file is reported separately.
        EXPECT_NE(r.out.find("compression ratio 4.00:1"), std::string::npos) << r.out;
    }
}

TEST(EcgtoolRun, DemoSummarisesAndWritesAReadablePlot) {
    ScratchDir dir;
    const ToolRun r = ecgtool(dir, "demo --save synth");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The newline in front of each part requires it to begin a line, so a word inside another
    // sentence does not count.
    for (const char* part : {"\nstream ", "\nfilter ", "\noverall ", "\ncompression ratio", "\nplot      ecgtool-demo.svg"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
    }
    const std::string svg = test::get_file(dir / "ecgtool-demo.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    // Per lead: the input above, filtered and restored below, their
    // difference in the error lane.
    std::size_t polylines = 0;
    for (std::size_t p = svg.find("<polyline"); p != std::string::npos; p = svg.find("<polyline", p + 1)) ++polylines;
    // Eight leads with four curves each (input, filtered, restored, error) make 32.
    EXPECT_EQ(polylines, 8u * 4);
    EXPECT_NE(svg.find("restored - packed (x"), std::string::npos);
    const bool can_render = test::have_program("rsvg-convert");
    if (can_render) {
        // The / operator binds before +, so both paths are complete strings before the command is
        // joined. A zero exit status means the renderer accepted the plot.
        EXPECT_EQ(std::system(("rsvg-convert -o " + dir / "demo.png" + " " + dir / "ecgtool-demo.svg").c_str()), 0);
    }
    const Recording saved = read_wfdb(dir / "synth", nullptr);
    EXPECT_EQ(saved.channel_count(), 8);
    EXPECT_EQ(saved.rate, 500);
    // This run has another plot name and no --save, so the equality below also shows that neither
    // finds its way into the plot.
    const ToolRun again = ecgtool(dir, "demo --plot again.svg");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(test::get_file(dir / "again.svg"), svg); // the same bytes every run
    // The skip comes last so that the other checks still run on a machine without the renderer.
    if (!can_render) GTEST_SKIP() << "plot not rendered: rsvg-convert is not installed (librsvg2-bin)";
}

TEST(EcgtoolRun, PlotsOfEveryCommandThatTakesOne) {
    ScratchDir dir;
    generated_input(dir);
    // traces is leads times curves per lead: filter and stream draw input and output, so 3 * 2 and
    // 1 * 2, and roundtrip draws four curves, so 3 * 4.
    const struct { const char* args; std::size_t traces; } cases[] = {
        {"filter gen.raw --raw --channels 3 --rate 500 --plot p.svg --from 2 --duration 3", 3 * 2},
        {"stream gen.raw --raw --channels 3 --rate 500 --plot p.svg --leads 1", 1 * 2},
        {"roundtrip gen.raw --raw --channels 3 --rate 500 --plot p.svg --duration 4", 3 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string svg = test::get_file(dir / "p.svg");
        std::size_t n = 0;
        for (std::size_t p = svg.find("<polyline"); p != std::string::npos; p = svg.find("<polyline", p + 1)) ++n;
        EXPECT_EQ(n, c.traces);
        // Raw input has no gain, so the plot cannot be scaled in millivolts and has to say which
        // unit it uses.
        EXPECT_NE(svg.find("ADC units (gain not known)"), std::string::npos);
        // The cases share one plot name. Removing the file keeps a run that wrote none from
        // passing on the plot before it.
        std::remove((dir / "p.svg").c_str());
    }
}

// Bad input: exit status, one line on stderr naming the file and the
// problem, no output file and no temporary file.
TEST(EcgtoolRun, BadInputFailsCleanly) {
    ScratchDir dir;
    generated_input(dir);
    test::put_file(dir / "bad.hea", "bad x 360\n");
    test::put_file(dir / "fmt.hea", "fmt 1 360 10\nfmt.dat 90 200\n");
    // Two 16-bit signals of 100 frames need 400 bytes. The file written next has 40, which is 10
    // frames, the figure the expected message quotes.
    test::put_file(dir / "short.hea", "short 2 360 100\nshort.dat 16\nshort.dat 16\n");
    test::put_file(dir / "short.dat", std::string(40, '\0'));
    // 1800 bytes are 100 whole frames of nine channels, so the size is acceptable and only the
    // limit of eight leads can refuse it.
    test::put_file(dir / "nine.raw", std::string(9 * 2 * 100, '\0'));
    // An intact container is the basis for the damaged ones, so that each of them differs from a
    // readable file in one respect only.
    ASSERT_EQ(ecgtool(dir, std::string("pack ") + kRawArgs + " -o good.pack").status, 0);
    const std::string good = test::get_file(dir / "good.pack");
    std::string v = good;
    v[8] = 99; // a version no ecgtool has written
    test::put_file(dir / "version.pack", v);
    std::string flip = good;
    // One flipped bit 100 bytes before the end lands in the last of the three records, which is
    // why the message names record 3.
    flip[flip.size() - 100] ^= 0x10;
    test::put_file(dir / "flip.pack", flip);
    test::put_file(dir / "cut.pack", good.substr(0, good.size() - 77));
    test::put_file(dir / "long.pack", good + "x");
    test::put_file(dir / "junk.pack", "GIF89a not a container");
    ::mkdir((dir / "adir.hea").c_str(), 0755);
    // Taken after all the inputs exist. One listing serves all cases, because each must leave the
    // directory as it found it.
    const auto before = dir.files();

    // message is a part of the expected line. The frame check for 7 channels works because 75000
    // bytes are not a multiple of 14. A raw input without --channels gives status 1, not 2, so the
    // status is listed per case.
    const struct { const char* args; int status; const char* message; } cases[] = {
        {"filter none -o out", 1, "ecgtool: none.hea: cannot open: No such file or directory"},
        {"filter adir -o out", 1, "adir.hea: is a directory"},
        {"filter bad -o out", 1, "ecgtool: bad.hea: line 1: bad number of signals 'x'"},
        {"roundtrip fmt", 1, "fmt.hea: line 2: unsupported signal format 90"},
        {"stream short -o out", 1, "ecgtool: short.dat: signal file holds 10 frames, short.hea says 100"},
        {"unpack junk.pack -o out", 1, "ecgtool: junk.pack: not an ecgtool container (wrong magic)"},
        {"unpack version.pack -o out", 1, "version.pack: container version 99 is not supported"},
        {"unpack flip.pack -o out", 1, "flip.pack: record 3 checksum mismatch (file damaged)"},
        {"unpack cut.pack -o out", 1, "cut.pack: truncated"},
        {"unpack long.pack -o out", 1, "long.pack: 1 bytes after the last record (wrong size)"},
        {"unpack missing.pack -o out", 1, "missing.pack: cannot open"},
        {"filter gen.raw --raw --rate 500 -o out", 1, "raw input needs --channels"},
        {"filter gen.raw --raw --channels 7 --rate 500 -o out", 1, "are not whole frames of 7 16-bit samples"},
        {"filter gen.raw --raw --channels 3 --rate 500 --leads V7 -o out", 1, "no lead 'V7' (leads: 0, 1, 2)"},
        {"filter gen.raw --raw --channels 3 --rate 500 -o bad-name", 1, "bad-name: record names use only"},
        {"filter gen.raw --raw --channels 3 --rate 500 -o nodir/out", 1, "nodir/out.dat: cannot create"},
        {"filter gen.raw --raw --channels 3 --rate 500 --hp 0 -o out", 2, "--hp: 0 must be above 0 (the baseline stage divides by it)"},
        {"filter gen.raw --raw --channels 3 --rate 500 --hp 1e-310 -o out", 1,
         "gen.raw: FIdAll: Floating point overflow"},
        {"roundtrip gen.raw --raw --channels 3 --rate 500 --hp 1e-310", 1, "CompressEcgPackets: Floating point overflow"},
        // A baseline divisor below 10.5 lets the estimate grow until SetData fails and stops.
        {"stream gen.raw --raw --channels 3 --rate 500 --hp 240 -o out", 1, "gen.raw: SetData stopped inside block"},
        {"pack nine.raw --raw --channels 9 --rate 500 -o out.pack", 2, "has 9 leads; records hold 8"},
        {"pack gen.raw --raw --channels 3 --rate 500 -o out.pack --level 0", 2, "--level: 0 must lie in 1 .. 22"},
        {"pack gen.raw --raw --channels 3 --rate 500 -o out.pack --container-version 1", 2,
         "--container-version: 1 must be 2, 3, 4 or 6"},
        {"roundtrip gen.raw --raw --channels 3 --rate 500 --container-version 2 --level 9", 2,
         "--level sets the zstd level of container version 3"},
        {"", 2, "ecgtool: no command"},
        {"compress x", 2, "unknown command 'compress'"},
        {"filter gen.raw --fast", 2, "unknown option --fast for filter"},
        {"unpack", 2, "unpack takes 1 input argument, got 0"},
        {"filter gen.raw", 2, "filter needs -o OUT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The search above would accept extra output, so the line count holds each failure to a
        // single line.
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        // This compares the list of names, not the contents, so it catches a new or missing file
        // but not a changed one.
        EXPECT_EQ(dir.files(), before);
    }
    ::rmdir((dir / "adir.hea").c_str());
}

TEST(EcgtoolRun, ProgressOnlyOnATerminalAndNotWhenQuiet) {
    ScratchDir dir;
    generated_input(dir);
    const ToolRun plain = ecgtool(dir, std::string("roundtrip ") + kRawArgs);
    ASSERT_EQ(plain.status, 0);
    // The harness captures standard error, so the tool sees no terminal and must stay silent
    // there.
    EXPECT_EQ(plain.err, ""); // not a terminal: no bar
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    for (bool quiet : {false, true}) {
        // script(1) runs the command on a pseudo-terminal; -e passes on its exit status, and the
        // typescript itself goes to /dev/null. The outer double quotes hold the whole command for
        // script, the inner single quotes the tool's path.
        const std::string cmd = "cd '" + dir.path() + "' && script -qec \"'" ECGTOOL "' roundtrip " + kRawArgs +
                                (quiet ? " --quiet" : "") + "\" /dev/null >tty.txt 2>&1";
        // The run itself was checked above; script(1) failing means no terminal here.
        if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "script(1) could not give a terminal";
        const std::string tty = test::get_file(dir / "tty.txt");
        // The same check demands the message without --quiet and its absence with it. The 25 s
        // input makes three records, hence "1 from 3".
        EXPECT_EQ(tty.find("Decomposing record 1 from 3") != std::string::npos, !quiet) << tty;
        EXPECT_EQ(tty.find("Reconstructing record") != std::string::npos, !quiet);
        // Quiet silences the progress, not the result: the quality figures are printed in both
        // runs.
        EXPECT_NE(tty.find("overall"), std::string::npos);
        std::remove((dir / "tty.txt").c_str());
    }
}

} // namespace
} // namespace ecgtool
