// ecgtool's command-line conventions, end to end: help and version, output
// paths and option values checked before any work, report lines that say
// what ran, notes and warnings that --quiet silences.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "ecgdsp/version.h"
#include "records/model/synth.hpp"
#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::lines;
using test::ScratchDir;
using test::ToolRun;

// 12 s of 3 leads as raw samples: gen.raw.
const char* kRaw = "gen.raw --raw --channels 3 --rate 500";

void put_raw_input(const ScratchDir& dir) {
    SynthOptions o;
    o.seconds = 12;
    const Recording rec = synth_ecg(o);
    std::vector<std::int16_t> three;
    for (std::size_t k = 0; k < rec.frames(); ++k) {
        for (int c = 0; c < 3; ++c) three.push_back(rec.at(k, c));
    }
    test::put_file(dir / "gen.raw", test::le16(three));
}

// The checksum of put_record's samples (12 x (0 + 1 + ... + 49)).
constexpr int kSum = 14700;

// A one-signal WFDB record of 600 frames at `rate` Hz; checksum as given.
void put_record(const ScratchDir& dir, const std::string& name, int rate, int checksum) {
    std::vector<std::int16_t> s(600);
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<std::int16_t>(k % 50);
    test::put_file(dir / (name + ".dat"), test::le16(s));
    test::put_file(dir / (name + ".hea"), name + " 1 " + std::to_string(rate) + " 600\n" + name + ".dat 16 200 16 0 0 " +
                                              std::to_string(checksum) + " 0 I\n");
}

// The command names that ecgtool --help lists.
std::vector<std::string> listed_commands(const std::string& help) {
    std::vector<std::string> out;
    std::istringstream in(help.substr(help.find("commands\n") + 9));
    for (std::string line; std::getline(in, line) && !line.empty();) {
        if (line.size() > 2 && line[2] != ' ') out.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return out;
}

TEST(EcgtoolCli, HelpForEveryCommandAndVersion) {
    ScratchDir dir;
    const ToolRun help = ecgtool(dir, "--help");
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::vector<std::string> commands = listed_commands(help.out);
    EXPECT_EQ(commands, (std::vector<std::string>{"filter", "stream", "pack", "unpack", "roundtrip", "demo", "convert",
                                                  "info", "samples", "annotations", "response"}));
    EXPECT_NE(help.out.find("--rate HZ"), std::string::npos);
    EXPECT_NE(help.out.find("at most 100000"), std::string::npos);
    EXPECT_EQ(ecgtool(dir, "-h").out, help.out);
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        const ToolRun r = ecgtool(dir, c + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: ecgtool " + c + " ", 0), 0u) << r.out;
        // samples prints text of its own: no report, no progress; info shows
        // no progress.
        if (c != "samples") {
            EXPECT_NE(r.out.find("--json"), std::string::npos);
        }
        if (c != "info" && c != "samples" && c != "annotations") {
            EXPECT_NE(r.out.find("-q, --quiet"), std::string::npos);
        }
        std::istringstream text(r.out);
        for (std::string line; std::getline(text, line);) EXPECT_LE(line.size(), 79u) << line;
        // Asked for help, nothing else is looked at and nothing is run.
        EXPECT_EQ(ecgtool(dir, c + " missing --bogus -h").out, r.out);
    }
    EXPECT_TRUE(dir.files().empty());
    const std::string version = std::string("ecgtool ") + ECGDSP_VERSION_STRING + " (ecgdsp library " +
                                std::to_string(ECGDSP_VERSION_MAJOR) + "." + std::to_string(ECGDSP_VERSION_MINOR) +
                                "." + std::to_string(ECGDSP_VERSION_PATCH) + ")\n";
    for (const char* v : {"--version", "version"}) {
        const ToolRun r = ecgtool(dir, v);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, version);
    }
}

// Output paths are checked first: the input named here does not exist, so
// a message about the output shows the check came before any reading. One
// line on stderr, nothing on stdout, nothing created.
TEST(EcgtoolCli, OutputPathsAreCheckedBeforeAnyWork) {
    ScratchDir dir;
    const struct { const char* args; const char* message; } cases[] = {
        {"filter none -o nodir/out", "ecgtool: nodir/out.dat: cannot create"},
        {"filter none -o my-rec", "ecgtool: my-rec: record names use only letters, digits and '_'"},
        {"filter none -o ok --plot nodir/p.svg", "ecgtool: nodir/p.svg: cannot create"},
        {"stream none -o my-rec.hea", "ecgtool: my-rec.hea: record names use only"},
        {"pack none -o nodir/p.pack", "ecgtool: nodir/p.pack: cannot create"},
        {"unpack none.pack -o my-rec", "ecgtool: my-rec: record names use only"},
        {"roundtrip none --plot nodir/p.svg", "ecgtool: nodir/p.svg: cannot create"},
        {"demo --save my-rec", "ecgtool: my-rec: record names use only"},
        {"demo --save ok --plot nodir/d.svg", "ecgtool: nodir/d.svg: cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(dir.files().empty());
    }
}

// Values that would overflow, or make the library design absurd filters,
// are refused with one line before anything is read or designed.
TEST(EcgtoolCli, OptionValuesAreCheckedAtTheBoundary) {
    ScratchDir dir;
    put_raw_input(dir);
    put_record(dir, "fast", 50000, kSum);
    put_record(dir, "mega", 1000000, kSum);
    const auto before = dir.files();
    const struct { std::string args; int status; const char* message; } cases[] = {
        {std::string("filter ") + kRaw + " -o z --zero 3e9", 2,
         "ecgtool: --zero: 3000000000 must lie in -32768 .. 32767 (16-bit ADC units)\n"},
        {"filter gen.raw --raw --channels 3 --rate 2147483647 -o z", 2,
         "ecgtool: --rate: 2147483647 must be a whole number in 1 .. 100000 Hz\n"},
        {"filter gen.raw --raw --channels 3 --rate 500 --gain nan -o z", 2,
         "ecgtool: --gain: 'nan' is not a finite number\n"},
        {std::string("filter ") + kRaw + " -o z --lp 250", 2,
         "ecgtool: --lp 250: must lie in 0 .. below half the rate (250 Hz)\n"},
        {std::string("stream ") + kRaw + " -o z --length 11", 2,
         "ecgtool: --length 11: must give 1 tap or more and be at most 10 s\n"},
        {"filter fast -o z --length 10", 2, "ecgtool: --length 10: gives 500000 taps at 50000 Hz; at most 100000 taps\n"},
        {"filter mega -o z --length 0.001", 1,
         "ecgtool: mega.hea: line 1: sampling frequency 1000000 above 100000 Hz\n"},
        {"demo --time 3601", 2, "ecgtool: --time: 3601 must be above 0 and at most 3600 s\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.files(), before);
    }
}

TEST(EcgtoolCli, ReportLinesSayWhatRan) {
    ScratchDir dir;
    put_raw_input(dir);
    const std::string raw = kRaw;
    const struct { std::string args; std::vector<const char*> present, absent; } cases[] = {
        {"filter " + raw + " -o f --no-hp", {"; LP 40 Hz, FIR 0.2 s, no baseline stage\n"}, {"HP"}},
        {"filter " + raw + " -o f --lp 0", {"; no low-pass, HP 0.5 Hz, zero levels 0,0,0\n"}, {"FIR"}},
        {"roundtrip " + raw, {"6000 frames in 2 records of 10 s, the last 2 s;"}, {"records of 12"}},
        {"pack " + raw + " --seconds 20 -o p.pack", {"gen.raw: 1 record of 12 s (0, 1, 2, padded to 8 channels)"}, {"records"}},
        {"unpack p.pack -o u", {"p.pack: 1 record, 6000 frames of 0, 1, 2 -> u.hea, u.dat\n"}, {"records"}},
        {"stream " + raw + " -o s --block 6000", {": 1 SetData call, 5734 frames written; the first 266 frames primed"},
         {"calls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* p : c.present) EXPECT_NE(r.out.find(p), std::string::npos) << p << " in\n" << r.out;
        for (const char* a : c.absent) EXPECT_EQ(r.out.find(a), std::string::npos) << a << " in\n" << r.out;
    }
    if (test::shared_data_present()) {
        const ToolRun r = ecgtool(dir, "roundtrip " ECGDSP_SHARED_DATA "/test01_00s");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("; 4000 frames in 1 record of 8 s;"), std::string::npos) << r.out;
    }
}

// -q silences the bar (never drawn here: stderr is not a terminal) and the
// readers' notes and warnings; an error keeps its line.
TEST(EcgtoolCli, QuietSilencesNotesAndWarningsNotErrors) {
    ScratchDir dir;
    put_record(dir, "sum", 500, 1234);
    const ToolRun loud = ecgtool(dir, "filter sum -o out");
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_EQ(loud.err.rfind("ecgtool: warning: sum.dat: signal 0 (I) checksum ", 0), 0u) << loud.err;
    EXPECT_EQ(lines(loud.err), 1u);
    for (const char* q : {" -q", " --quiet"}) {
        SCOPED_TRACE(q);
        const ToolRun r = ecgtool(dir, std::string("filter sum -o out") + q);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const ToolRun failed = ecgtool(dir, std::string("filter sum -o out --lp 300") + q);
        EXPECT_EQ(failed.status, 2); // the band checked against the rate read
        EXPECT_EQ(failed.err.rfind("ecgtool: ", 0), 0u) << failed.err;
        EXPECT_EQ(lines(failed.err), 1u) << failed.err;
        EXPECT_EQ(failed.err.find("warning:"), std::string::npos) << failed.err;
    }
    if (test::shared_data_present()) {
        const std::string edf = "pack " ECGDSP_SHARED_DATA "/test01_00s.edf -o e.pack";
        EXPECT_NE(ecgtool(dir, edf).err.find("ecgtool: note: "), std::string::npos);
        const ToolRun r = ecgtool(dir, edf + " -q");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

// On a terminal (script(1) gives one): a bar while the input is read and
// while the demo's ECG is synthesised, redrawn at most about ten times a
// second (the bound scales with the run's own time, so a slow machine
// cannot fail it).
TEST(EcgtoolCli, ProgressWhileReadingAndAtMostTenRedrawsASecond) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    if (!test::shared_data_present()) GTEST_SKIP() << "no shared data";
    ScratchDir dir;
    const struct { const char* args; std::vector<const char*> bars; } cases[] = {
        {"pack " ECGDSP_SHARED_DATA "/100 -o p.pack", {"\rread [", "\rpack ["}},
        {"filter " ECGDSP_SHARED_DATA "/test01_00s.edf -o f.edf", {"\rread [", "\rfilter ["}},
        {"demo --time 30 --plot d.svg", {"\rsynth [", "\rstream [", "\rfilter [", "\rpack [", "\runpack ["}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string cmd = "cd '" + dir.path() + "' && script -qec \"'" ECGTOOL "' " + c.args +
                                "\" /dev/null >tty.txt 2>&1";
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "script(1) could not give a terminal";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string tty = test::get_file(dir / "tty.txt");
        for (const char* bar : c.bars) EXPECT_NE(tty.find(bar), std::string::npos) << bar << " in\n" << tty;
        // Each bar draws at once and clears at its end; between, ten a second.
        // (The terminal also ends every line with "\r\n".)
        std::size_t redraws = 0;
        for (std::size_t i = 0; i + 1 < tty.size(); ++i) redraws += tty[i] == '\r' && tty[i + 1] != '\n';
        EXPECT_LE(static_cast<double>(redraws), 10 * seconds + 3.0 * static_cast<double>(c.bars.size())) << seconds;
    }
}

// Naming the signal file instead of the record gets a hint.
TEST(EcgtoolCli, SignalFileNamedInsteadOfTheRecord) {
    ScratchDir dir;
    put_record(dir, "rec", 500, kSum);
    const ToolRun r = ecgtool(dir, "filter rec.dat -o out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ecgtool: rec.dat: a signal file, not a record: name the record (rec for rec.hea)\n");
    std::remove((dir / "rec.hea").c_str());
    EXPECT_EQ(ecgtool(dir, "roundtrip rec.dat").err,
              "ecgtool: rec.dat: a signal file, not a record: name the record (rec for rec.hea), whose header "
              "rec.hea is missing\n");
}

} // namespace
} // namespace ecgtool
