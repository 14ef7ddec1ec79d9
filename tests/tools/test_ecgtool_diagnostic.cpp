// ecgtool's diagnostic filters: filter and stream with --preset, --notch
// and --zero-phase give what the library gives, say what they applied, and
// response measures settings against the standards' tests.
#include <gtest/gtest.h>

#include "ecgdsp/diagnostic_filters.hpp"
#include "records/formats/edf.hpp"
#include "records/formats/wfdb.hpp"
#include "records/model/synth.hpp"
#include "records/model/leads.hpp"
#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;
using test::ToolRun;

// A 2-lead raw recording at 500 Hz, 20 s, zero level 0.
Recording raw_input(const ScratchDir& dir) {
    // These settings and the options in kRaw describe the same recording and must change together:
    // 20 s at 500 Hz in two leads is 10000 frames, or 20000 values.
    SynthOptions o;
    o.seconds = 20;
    o.seed = 3;
    Recording rec = select_leads(synth_ecg(o), "II,V2");
    // The file is bare little-endian 16-bit samples with no header. The same recording is
    // returned, so a test can run the library on exactly what the tool reads.
    test::put_file(dir / "in.raw", test::le16(rec.samples));
    return rec;
}

// What a headerless file cannot say about itself: the channel count, the rate and the zero level.
// The path is relative because the tool is run in the scratch directory.
const char* kRaw = "in.raw --raw --channels 2 --rate 500 --zero 0";

TEST(EcgtoolDiagnostic, FilterAndStreamGiveTheLibrarysSamples) {
    // Each case states its setting twice: options goes to the command line, while preset, notch
    // and zero_phase build the library's setting. A change to one side needs the same change to
    // the other.
    struct Case {
        const char* command;
        const char* options;
        const char* preset;
        int notch;
        bool zero_phase;
    };
    // The st and surgery cases pass no --notch, yet the library side gets 50, so they also pin the
    // notch frequency the tool takes when none is named.
    for (const Case c : {Case{"filter", "--preset monitoring --notch 60", "monitoring", 60, false},
                         Case{"filter", "--preset st --zero-phase", "st", 50, true},
                         Case{"stream", "--preset surgery --block 333", "surgery", 50, false}}) {
        SCOPED_TRACE(std::string(c.command) + " " + c.options);
        ScratchDir dir;
        const Recording rec = raw_input(dir);
        const ToolRun r = test::ecgtool(dir, std::string(c.command) + " " + kRaw + " " + c.options + " -o out.edf");
        ASSERT_EQ(r.status, 0) << r.err;
        // preset_setting takes only the preset and the notch, so the phase choice is set on its
        // result. The finished setting serves the filtering, the delay and the header text below.
        ecgdsp::DiagnosticSetting s = ecgdsp::preset_setting(c.preset, c.notch);
        s.zero_phase = c.zero_phase;
        std::vector<std::int16_t> want = rec.samples;
        const double zero[2] = {0, 0};
        // The filter works in place, so it runs on a copy of the input. The two zero levels match
        // the --zero 0 of the command line.
        ecgdsp::filter_record(want.data(), static_cast<std::size_t>(rec.frames()), 2, 500, s, zero);
        const Recording out = read_edf(dir / "out.edf", "", nullptr);
        // Both commands are const char*, so one side becomes a std::string to compare the text and
        // not the pointers.
        if (std::string(c.command) == "filter") {
            EXPECT_EQ(out.samples, want);
        } else {
            // The stream: the same in the interior, every frame in its place.
            ASSERT_EQ(out.samples.size(), want.size());
            // The delay counts frames and the samples are interleaved, so it is doubled for two
            // channels: 100 frames would leave out 200 values at each end. Writing i + d < size,
            // not i < size - d, keeps the unsigned subtraction from wrapping.
            const auto d = static_cast<std::size_t>(ecgdsp::streaming_delay(s, 500)) * 2;
            for (std::size_t i = d; i + d < want.size(); ++i) ASSERT_EQ(out.samples[i], want[i]) << i;
        }
        EXPECT_EQ(out.channels[0].prefilter, ecgdsp::prefilter_text(s));
    }
}

// The exit status carries the result: 0 when the verdict is a pass, 1 when a requirement is not
// met, 2 when the options themselves are refused.
TEST(EcgtoolDiagnostic, ResponseTables) {
    ScratchDir dir;
    // The diagnostic preset passes every requirement.
    ToolRun r = test::ecgtool(dir, "response --preset diagnostic --rate 500 --plot r.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("verdict   PASS"), std::string::npos) << r.out;
    // The verdict line alone could hide a failed row, so the word must not appear anywhere in the
    // report.
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(test::get_file(dir / "r.svg").find("<polyline"), std::string::npos);
    // Monitoring's low-frequency tests are info lines: they do not fail it.
    r = test::ecgtool(dir, "response --preset monitoring --rate 500");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" info\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("verdict   PASS"), std::string::npos) << r.out;
    // The library's streaming setting (first-order stage at 0.5 Hz): the
    // impulse test fails, the report says so and the exit status too.
    r = test::ecgtool(dir, "response --stream --lp 40 --hp 0.5 --rate 500 --json");
    EXPECT_EQ(r.status, 1) << r.err;
    // The JSON is matched as literal text, so the key names and the absence of spaces after the
    // colons are part of what is pinned.
    EXPECT_NE(r.out.find("\"passes\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"test\":\"impulse 3 mV x 100 ms: displacement outside the pulse\""), std::string::npos);
    EXPECT_NE(r.out.find("\"type\":\"summary\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"status\":1"), std::string::npos) << r.out;
    r = test::ecgtool(dir, "response --stream --lp 40 --hp 0.5 --rate 500");
    EXPECT_EQ(r.status, 1);
    // The text report of the same setting counts the misses. The 8 depends on the set of tests and
    // their limits, so a change to either can move it.
    EXPECT_NE(r.out.find("verdict   FAIL: 8 requirements not met"), std::string::npos) << r.out;
    // A failed verdict is a result, not an error: it goes to standard output and leaves standard
    // error empty.
    EXPECT_EQ(r.err, "");
    // Usage errors.
    EXPECT_EQ(test::ecgtool(dir, "response --preset holter").status, 2);
    EXPECT_EQ(test::ecgtool(dir, "response --preset diagnostic --rate 250").status, 1); // measured: fails
    // Zero phase is refused for streaming in both places it can be asked for, and a preset is
    // refused together with a cut-off of one's own.
    EXPECT_EQ(test::ecgtool(dir, "response --preset diagnostic --zero-phase --stream").status, 2);
    EXPECT_EQ(test::ecgtool(dir, std::string("stream ") + kRaw + " --zero-phase -o x.edf").status, 2);
    EXPECT_EQ(test::ecgtool(dir, std::string("filter ") + kRaw + " --preset st --lp 40 -o x.edf").status, 2);
}

TEST(EcgtoolDiagnostic, StreamRefusesTheLibrarysStageOptions) {
    ScratchDir dir;
    raw_input(dir);
    // The trailing space lets each case append its options directly.
    const std::string stream = std::string("stream ") + kRaw + " -o x.edf ";
    // name is the option as the message quotes it, without dashes or value: "--mode 1" is reported
    // as "mode".
    const struct {
        const char* option;
        const char* name;
    } options[] = {{"--no-lp", "no-lp"}, {"--mode 1", "mode"}};
    // Either option alone selects the diagnostic filters, so each is paired with each stage
    // option, four runs in total.
    for (const char* diagnostic : {"--preset monitoring", "--notch 50"}) {
        for (const auto& o : options) {
            SCOPED_TRACE(std::string(diagnostic) + " " + o.option);
            const ToolRun r = test::ecgtool(dir, stream + diagnostic + " " + o.option);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, std::string("ecgtool: --") + o.name +
                                 " goes with SetUpFilters and SetData, not with the diagnostic filters "
                                 "(--preset, --notch)\n");
            // The runs share one directory and one output name. The accepted run has to come after
            // this loop, since it creates x.edf and this check would then fail.
            EXPECT_FALSE(test::file_present(dir / "x.edf"));
        }
    }
    // The library's own stream takes them.
    EXPECT_EQ(test::ecgtool(dir, stream + "--no-lp --mode 1").status, 0);
    EXPECT_TRUE(test::file_present(dir / "x.edf"));
}

} // namespace
} // namespace ecgtool
