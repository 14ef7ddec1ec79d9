// The command line parsed into typed requests by the real command table:
// what each request holds, and the usage errors raised before any input is
// read (the inputs named here do not exist).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "cli/command_line.hpp"
#include "cli/option_list.hpp"
#include "cli/line_requests.hpp"

namespace ecgtool {
namespace {

// Takes the vector by value, so the insert shifts a copy and the callers' case tables stay as
// written. The program name fills argv[0], ahead of the command.
std::vector<const char*> with_program(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "ecgtool");
    return argv;
}

// The array of pointers ends with this call; the strings are literals in the tests and outlive it.
// A usage error found while parsing is thrown from here, outside a caller's EXPECT_THROW.
Args line(const std::vector<const char*>& argv) {
    const std::vector<const char*> all = with_program(argv);
    return Args::parse(static_cast<int>(all.size()), all.data(), command_table());
}

TEST(Requests, StreamLineBecomesItsRequests) {
    const Args a = line({"stream", "no/such.raw", "--raw", "--channels", "3", "--rate", "250", "--gain", "100",
                         "--leads", "2,0", "-o", "out.bdf", "--no-lp", "--block", "40", "--mode", "1", "--zero", "7",
                         "--plot", "p.svg", "--from", "2", "-q"});
    const LineRequests r(a);
    const InputRequest in = r.input_request();
    EXPECT_EQ(in.path, "no/such.raw");
    EXPECT_TRUE(in.raw);
    EXPECT_EQ(in.layout.channels, 3);
    EXPECT_EQ(in.layout.rate, 250);
    EXPECT_EQ(in.layout.gain, 100.0);
    EXPECT_EQ(in.leads, "2,0");
    EXPECT_FALSE(in.progress);
    const OutputRequest out = r.output_request(opt::output_record);
    EXPECT_EQ(out.path, "out.bdf");
    // The line has no --format: the .bdf ending of the output's name picks the format.
    EXPECT_STREQ(out.choice.format->option, "bdf");
    const StreamRequest s = r.stream_request();
    // --no-lp turns off the low-pass alone. The high-pass stays on, and filter.lp below still
    // holds its default of 40 though the stage is off.
    EXPECT_FALSE(s.do_lp);
    EXPECT_TRUE(s.do_hp);
    EXPECT_EQ(s.block, 40);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.filter.zero, std::vector<double>{7});
    EXPECT_EQ(s.filter.lp, 40.0); // the default
    const PlotRequest plot = r.plot_request();
    EXPECT_EQ(plot.path, "p.svg");
    EXPECT_EQ(plot.from, 2.0);
    // Only --from is given, so the length stays unset, which is distinct from a length of 0.
    EXPECT_FALSE(plot.duration.has_value());
}

// A level left out takes the default even for version 2, with no error; the usage cases below show
// that version 2 refuses a level that is given.
TEST(Requests, PackedFileFormAndLevel) {
    const struct {
        std::vector<const char*> argv;
        int version, level;
    } cases[] = {
        {{"pack", "in", "-o", "x.pack"}, kContainerVersion, kDefaultCodecLevel},
        {{"pack", "in", "-o", "x.pack", "--level", "19"}, kContainerVersion, 19},
        {{"roundtrip", "in", "--container-version", "2"}, 2, kDefaultCodecLevel},
        {{"demo"}, kContainerVersion, kDefaultCodecLevel},
    };
    for (const auto& c : cases) {
        const PackRequest p = LineRequests(line(c.argv)).pack_request();
        EXPECT_EQ(p.container_version, c.version) << c.argv.front();
        EXPECT_EQ(p.level, c.level) << c.argv.front();
    }
}

// The rows go by precedence: --format beats the input's .edf, an ending on the output's name
// counts in either case (.BDF), and without these the input's format carries over. With --raw the
// input's .edf says nothing, so the output falls to wfdb, as it does for a packed input.
TEST(Requests, OutputFormatFromTheOptionTheNameOrTheInput) {
    const struct {
        std::vector<const char*> argv;
        const char* format;
        int wfdb_format;
    } cases[] = {
        {{"convert", "in.edf", "-o", "out"}, "edf", 16},
        {{"convert", "in", "-o", "out.BDF"}, "bdf", 16},
        {{"convert", "in.edf", "-o", "out", "--format", "wfdb", "--wfdb-format", "212"}, "wfdb", 212},
        {{"convert", "in.edf", "--raw", "--channels", "1", "--rate", "9", "-o", "out"}, "wfdb", 16},
        {{"unpack", "p.pack", "-o", "out"}, "wfdb", 16},
    };
    for (const auto& c : cases) {
        const Args a = line(c.argv);
        const OutputRequest out = LineRequests(a).output_request(opt::output_record);
        EXPECT_STREQ(out.choice.format->option, c.format) << out.path;
        EXPECT_EQ(out.choice.wfdb_format, c.wfdb_format) << out.path;
    }
    // No output: its format is not looked at.
    const Args plot_only = line({"filter", "in", "--plot", "p.svg", "--format", "gdf"});
    EXPECT_TRUE(LineRequests(plot_only).output_request(opt::output_record).path.empty());
    const Args bad = line({"convert", "in", "-o", "x", "--format", "gdf"});
    // The same gdf passed above with no output named; it is refused only here, when the output is
    // asked for, not by the parse.
    EXPECT_THROW(LineRequests(bad).output_request(opt::output_record), UsageError);
}

// Some lines break two rules, which fixes the order of the checks: filter with --rate and pack
// with --gain also lack --raw, yet the missing -o is what they report. The stream line has --plot
// as its output and roundtrip needs none, so there the --raw rule speaks.
TEST(Requests, UsageErrorsComeBeforeAnyInputIsRead) {
    const struct {
        std::vector<const char*> argv;
        const char* message;
    } cases[] = {
        {{"filter", "no/such", "--rate", "5"}, "filter needs -o OUT (or --plot)"},
        {{"stream", "no/such", "--plot", "p.svg", "--rate", "5"}, "--channels, --rate and --gain describe --raw input"},
        {{"pack", "no/such", "--gain", "5"}, "pack needs -o FILE"},
        {{"unpack", "no/such.pack"}, "unpack needs -o OUT"},
        {{"convert", "no/such", "--leads", "0"}, "convert needs -o OUT"},
        {{"roundtrip", "no/such", "--channels", "2"}, "--channels, --rate and --gain describe --raw input"},
        {{"pack", "no/such", "-o", "x.pack", "--container-version", "2", "--level", "3"},
         "--level sets the zstd level of container version 3; version 2 stores the blocks as they are"},
    };
    for (const auto& c : cases) {
        const std::vector<const char*> all = with_program(c.argv);
        try {
            // Runs the whole command, not just the parse. Returning at all is a failure, and an
            // exception that is not a UsageError passes the catch and fails the test.
            run_command_line(static_cast<int>(all.size()), all.data());
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
} // namespace ecgtool
