// The command line: each command's options, their defaults and ranges, the
// problems named, and the help texts from the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/option_list.hpp"
#include "cli/options.hpp"
#include "records/base/error.hpp"

namespace ecgtool {
namespace {

// A table like ecgtool's, of the real options, with handlers that only
// say which command ran.
int ran_filter(const Args&) { return 11; }
int ran_pack(const Args&) { return 12; }
int ran_demo(const Args&) { return 13; }

// A static table, so the references handed out stay valid for the whole run. The help test picks
// filter and demo by position, 0 and 2, so a new command belongs after them. filter and demo each
// have an option called --plot, from two different specs with different defaults.
const std::vector<CommandSpec>& test_table() {
    static const std::vector<CommandSpec> table = {
        {"filter",
         "REC -o OUT",
         "filters",
         1,
         {&opt::raw, &opt::channels, &opt::rate, &opt::gain, &opt::output_record, &opt::lp, &opt::hp, &opt::length,
          &opt::zero, &opt::no_hp, &opt::block, &opt::plot, &opt::duration, &opt::quiet},
         ran_filter,
         "More about filtering, in a paragraph long enough to be wrapped at the width of the help "
         "texts."},
        {"pack", "REC -o FILE", "packs", 1, {&opt::output_file, &opt::seconds, &opt::lp}, ran_pack},
        {"demo", "", "shows", 0, {&opt::time, &opt::heart_rate, &opt::seed, &opt::plot_demo}, ran_demo},
        {"--version", "", "version", 0, {}, ran_demo},
    };
    return table;
}

Args parse(std::vector<const char*> argv) {
    // Stands in for the program name that main gets as argv[0], so the tests list only what a user
    // types after it.
    argv.insert(argv.begin(), "ecgtool");
    return Args::parse(static_cast<int>(argv.size()), argv.data(), test_table());
}

// The UsageError message of a command line; "" when it is taken.
std::string refusal(const std::vector<const char*>& argv) {
    // Only UsageError is caught. Another kind of exception leaves this function and fails the
    // test, which keeps "" for lines that were accepted.
    try {
        parse(argv);
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

TEST(Options, EachCommandTakesItsOwnOptionsWithTheirDefaults) {
    // Mixes the ways to give an option: the value as the next word, after "=", in the short form,
    // as a bare flag and given twice.
    const Args a = parse({"filter", "rec", "--lp", "35", "-o", "out", "--hp=0.3", "--no-hp", "-q", "--lp", "30"});
    EXPECT_EQ(a.command().handler(a), 11);
    EXPECT_EQ(a.positional(), std::vector<std::string>{"rec"});
    EXPECT_EQ(a.number(opt::lp), 30.0); // the last one counts
    EXPECT_EQ(a.number(opt::hp), 0.3);
    EXPECT_EQ(a.text(opt::output_record), "out");
    EXPECT_TRUE(a.flag(opt::no_hp));
    EXPECT_TRUE(a.flag(opt::quiet));
    EXPECT_FALSE(a.given(opt::length));
    EXPECT_EQ(a.number(opt::length), 0.2); // the declared default
    EXPECT_EQ(a.integer(opt::block), 250);
    // --duration has no default, so number_if can tell that it was not given. In the same way a
    // list without a value is empty and a text is "".
    EXPECT_FALSE(a.number_if(opt::duration).has_value());
    EXPECT_TRUE(a.numbers(opt::zero).empty());
    EXPECT_EQ(a.text(opt::plot), "");
    // Options a command does not take read as their defaults.
    EXPECT_EQ(a.number(opt::seconds), 10.0);
    // filter's list in the table has no --no-lp, and asking for it gives false instead of an
    // error.
    EXPECT_FALSE(a.flag(opt::no_lp));

    const Args d = parse({"demo", "--seed", "4"});
    EXPECT_EQ(d.command().handler(d), 13);
    // The question uses opt::plot although demo lists opt::plot_demo. The answer is demo's
    // default, so the option is found by its name and not by the spec object passed in.
    EXPECT_EQ(d.text(opt::plot), "ecgtool-demo.svg"); // the demo's own --plot
    EXPECT_EQ(d.integer(opt::seed), 4);
    // The table calls the command "--version", and it can also be typed without the dashes.
    EXPECT_EQ(parse({"version"}).command().name, std::string("--version"));

    const Args z = parse({"filter", "r", "--zero", "1,-2.5,1024"});
    EXPECT_EQ(z.numbers(opt::zero), (std::vector<double>{1, -2.5, 1024}));
    // A dash before a digit does not make an option here: "-5" is the input record. "-x" in the
    // next test is refused as an unknown option.
    EXPECT_EQ(parse({"filter", "-5", "-o", "x"}).positional(), std::vector<std::string>{"-5"});

    // Help is asked for whatever else the line holds.
    const Args h = parse({"pack", "--bogus", "--help"});
    // --bogus would be refused otherwise; asking for help wins even when it comes after the
    // mistake.
    EXPECT_TRUE(h.help());
    EXPECT_EQ(h.command().name, std::string("pack"));
    EXPECT_TRUE(parse({"demo", "-h"}).help());
}

TEST(Options, BadCommandLinesNameTheProblem) {
    // Each row is a command line and a part of its message. The rows follow the parts of a line:
    // the command, the number of inputs, the option names, then the values. --hp is a real option
    // but not one of pack's, so the message names the command as well.
    const struct {
        std::vector<const char*> argv;
        const char* message;
    } cases[] = {
        {{}, "no command"},
        {{"compress", "x"}, "unknown command 'compress'"},
        {{"filter"}, "filter takes 1 input argument, got 0"},
        {{"filter", "a", "b"}, "filter takes 1 input argument, got 2"},
        {{"pack", "f", "--hp", "3"}, "unknown option --hp for pack (ecgtool pack --help lists its options)"},
        {{"filter", "a", "--lp"}, "--lp needs a value"},
        {{"filter", "a", "-o", ""}, "--output needs a value"},
        {{"filter", "a", "--no-hp=1"}, "--no-hp takes no value"},
        {{"demo", "-x"}, "unknown option -x for demo"},
        {{"filter", "r", "--lp", "fast"}, "--lp: 'fast' is not a finite number"},
        {{"filter", "r", "--lp", "inf"}, "--lp: 'inf' is not a finite number"},
        {{"filter", "r", "--zero", "1,x"}, "--zero: '1,x' is not a list of numbers"},
        {{"filter", "r", "--block", "2.5"}, "--block: '2.5' is not an integer"},
        {{"filter", "r", "--block", "99999999999"}, "--block: '99999999999' is not an integer"},
    };
    for (const auto& c : cases) {
        // A line that is wrongly accepted gives "", in which no message is found, so it fails here
        // too.
        const std::string refused = refusal(c.argv);
        EXPECT_NE(refused.find(c.message), std::string::npos) << c.message << ": " << refused;
    }
}

// Every value from the command line is range-checked before any work.
TEST(Options, ValuesOutOfRangeAreRefusedAtTheBoundary) {
    // These values parse as numbers, apart from "nan", and are refused for their range. 2147483647
    // is the largest 32-bit int: it passes as an integer and is stopped by the limit of 100000 Hz,
    // while 99999999999 above already fails as an integer.
    const struct {
        std::vector<const char*> argv;
        const char* message;
    } cases[] = {
        {{"filter", "r", "--zero", "3e9"}, "--zero: 3000000000 must lie in -32768 .. 32767 (16-bit ADC units)"},
        {{"filter", "r", "--zero", "0,-40000"}, "--zero: -40000 must lie in -32768 .. 32767 (16-bit ADC units)"},
        {{"filter", "r", "--zero", "nan"}, "--zero: 'nan' is not a list of numbers"},
        {{"filter", "r", "--raw", "--rate", "2147483647"},
         "--rate: 2147483647 must be a whole number in 1 .. 100000 Hz"},
        {{"filter", "r", "--raw", "--rate", "0"}, "--rate: 0 must be a whole number in 1 .. 100000 Hz"},
        {{"filter", "r", "--raw", "--channels", "0"}, "--channels: 0 must lie in 1 .. 64"},
        {{"filter", "r", "--raw", "--gain", "-1"},
         "--gain: -1 must lie in 0 .. 1000000000 units per mV (0 = not known)"},
        {{"filter", "r", "--raw", "--gain", "1e300"},
         "--gain: 1e+300 must lie in 0 .. 1000000000 units per mV (0 = not known)"},
        {{"filter", "r", "--lp", "-1"}, "--lp: -1 must not be negative"},
        {{"filter", "r", "--hp", "0"}, "--hp: 0 must be above 0 (the baseline stage divides by it)"},
        {{"filter", "r", "--length", "-0.2"}, "--length: -0.2 must be above 0"},
        {{"filter", "r", "--block", "0"}, "--block: 0 must lie in 1 .. 1000000 frames"},
        {{"filter", "r", "--duration", "121"}, "--duration: 121 must be above 0 and at most 120 s"},
        {{"pack", "r", "--seconds", "0"}, "--seconds: 0 must be above 0"},
        {{"demo", "--time", "3601"}, "--time: 3601 must be above 0 and at most 3600 s"},
        {{"demo", "--heart-rate", "201"}, "--heart-rate: 201 must lie in 30 .. 200 bpm"},
        {{"demo", "--heart-rate", "29.9"}, "--heart-rate: 29.9 must lie in 30 .. 200 bpm"},
        {{"demo", "--seed", "-1"}, "--seed: -1 must not be negative"},
    };
    for (const auto& c : cases) {
        // The whole message is compared, including how the value is printed: 3e9 comes out as
        // 3000000000, 1e300 as 1e+300.
        EXPECT_EQ(refusal(c.argv), c.message);
    }
    // The edges themselves are accepted.
    EXPECT_EQ(parse({"filter", "r", "--zero", "-32768,32767"}).numbers(opt::zero),
              (std::vector<double>{-32768, 32767}));
    // The upper edge of the rate, one of the limits named in the messages above.
    EXPECT_EQ(parse({"filter", "r", "--rate", "100000"}).integer(opt::rate), 100000);
}

TEST(Options, HelpTextsComeFromTheTable) {
    // The preamble and the closing are passed in by the caller, while the command and option lines
    // are made from the table.
    const std::string all = general_help(test_table(), "PREAMBLE\n", "CLOSING\n");
    // These parts also fix the layout: the summaries of filter and pack begin in the same column,
    // although their usage texts differ in length.
    for (const char* part : {"  filter REC -o OUT    filters\n", "  pack REC -o FILE     packs\n", "PREAMBLE\n",
                             "CLOSING\n", "  --lp HZ", "  -o, --output OUT", "  --seed N"}) {
        EXPECT_NE(all.find(part), std::string::npos) << part << " in\n" << all;
    }
    EXPECT_EQ(all.find("--version "), std::string::npos); // not listed as a command
    for (const auto& c : test_table()) {
        const std::string help = command_help(c);
        // rfind with position 0 can match only at the very start, so this asks whether the help
        // begins with its usage line.
        EXPECT_EQ(help.rfind(std::string("usage: ecgtool ") + c.name, 0), 0u) << help;
        for (const OptionSpec* o : c.options) {
            EXPECT_NE(help.find(std::string("--") + o->name), std::string::npos) << o->name;
            // A null fallback means that the option has no default, and the help then need not
            // show one.
            if (o->fallback) {
                EXPECT_NE(help.find(std::string("(default ") + o->fallback + ")"), std::string::npos) << o->name;
            }
        }
        // Walks over the lines, with next at the newline that ends the current one. It relies on
        // the help ending in a newline, which makes at reach the size and stops the loop.
        for (std::size_t at = 0, next; at < help.size(); at = next + 1) {
            next = help.find('\n', at);
            // The limit of 79 characters does not count the newline itself.
            EXPECT_LE(next - at, 79u) << help.substr(at, next - at);
        }
    }
    // The first line is 78 characters long. The next word, "the", would make it 82, past the limit
    // of 79, so the break has to come exactly here.
    EXPECT_NE(command_help(test_table()[0])
                  .find("\nMore about filtering, in a paragraph long enough to be wrapped at the width of\n"
                        "the help texts.\n"),
              std::string::npos);
    // Shows that the help prints the default of demo's own --plot, not that of the one filter
    // takes.
    EXPECT_NE(command_help(test_table()[2]).find("(default ecgtool-demo.svg)"), std::string::npos);
}

} // namespace
} // namespace ecgtool
