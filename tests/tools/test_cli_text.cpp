// Text that ecgtool shows or writes: terminal-safe escaping, decimal
// numbers, the stream names and the JSON result lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "records/base/decimal.hpp"
#include "records/base/progress.hpp"
#include "commands/json_lines.hpp"
#include "records/base/standard_streams.hpp"
#include "records/base/terminal_text.hpp"

namespace ecgtool {
namespace {

// Each byte of a control character or of malformed UTF-8 becomes its own \xNN, while well-formed
// multibyte text passes. A backslash is not doubled, so the escaped form cannot always be turned
// back into the input.
TEST(TerminalText, ControlCharactersAreEscapedAndTextPasses) {
    // Two inputs are split after \x9b because a hex escape takes every hex digit that follows, and
    // the 2 would join it. The NUL case gives its length, as a bare literal would end at the NUL.
    const struct { std::string in, out; } cases[] = {
        {"MLII", "MLII"},
        {"X\x1b]0;owned\a\x1b[2J\rY", "X\\x1b]0;owned\\x07\\x1b[2J\\x0dY"},
        {"two\nlines\ttab", "two\\x0alines\\x09tab"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\xb5V and \xe2\x80\x94 and \xf0\x9f\x92\x93", "\xc2\xb5V and \xe2\x80\x94 and \xf0\x9f\x92\x93"},
        {"c1 \xc2\x9b" "2J", "c1 \\xc2\\x9b2J"},             // CSI as U+009B
        {"lone \x9b" "2J", "lone \\x9b2J"},                  // CSI as a raw byte
        {"cut \xe2\x80", "cut \\xe2\\x80"},                  // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(terminal_safe(c.in), c.out);
    }
}

TEST(Decimal, ShortestReadsBackAndPlainAvoidsExponents) {
    // The shortest form takes an exponent only where that saves characters: 1e+05 (5) beats 100000
    // (6), but 200 beats 2e+02, and 0.00025 wins its tie with 2.5e-04. The plain form still keeps
    // the exponent for extremes such as 1e+20.
    const struct { double v; const char* shortest; const char* plain; } cases[] = {
        {100000, "1e+05", "100000"},
        {200, "200", "200"},
        {0.2, "0.2", "0.2"},
        {3.9, "3.9", "3.9"},
        {0.00025, "0.00025", "0.00025"},
        {-2.5e7, "-2.5e+07", "-25000000"},
        {1e20, "1e+20", "1e+20"},
        {1.5e-15, "1.5e-15", "1.5e-15"},
        {0, "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortest);
        EXPECT_EQ(shortest_decimal(c.v), c.shortest);
        EXPECT_EQ(plain_decimal(c.v), c.plain);
        EXPECT_EQ(std::strtod(plain_decimal(c.v).c_str(), nullptr), c.v);
    }
    // NaN stays out of the table because it equals nothing, itself included, and would fail the
    // read-back check.
    EXPECT_EQ(shortest_decimal(std::nan("")), "nan");
    EXPECT_EQ(plain_decimal(-std::numeric_limits<double>::infinity()), "-inf");
    // Every double reads back from both forms, down to the last bit.
    for (double v : {0.1 + 0.2, 1.0 / 3.0, 6.02214076e23, 5e-324, 1.7976931348623157e308}) {
        // 0.1 + 0.2 needs 17 significant digits; 5e-324 is the smallest subnormal and
        // 1.7976931348623157e308 the largest finite double, so both ends of the range are covered.
        EXPECT_EQ(std::strtod(shortest_decimal(v).c_str(), nullptr), v);
        EXPECT_EQ(std::strtod(plain_decimal(v).c_str(), nullptr), v);
    }
}

TEST(Decimal, RatiosOfDecimalFieldsLoseTheirNoise) {
    // Values that the arithmetic of gains leaves an ulp or two away.
    const double three_nine = 39.0 * 0.1;      // 3.9000000000000004
    // The divisor is the next double above 65535, 2^-37 higher, so the quotient rounds to 1 -
    // 2^-53, the double just below 1.
    const double one = 65535.0 / 65535.000000000007;
    // Proves that the noise is there; otherwise the next check would pass without any cleaning.
    ASSERT_NE(shortest_decimal(three_nine), "3.9");
    EXPECT_EQ(shortest_decimal(without_binary_noise(three_nine)), "3.9");
    EXPECT_EQ(shortest_decimal(without_binary_noise(0.9999999999999998)), "1");
    EXPECT_EQ(without_binary_noise(one), 1.0);
    // Meant values stay as they are.
    for (double v : {200.0, 0.2, 1e-9, 12345.678, 3.2767e-3, -0.5}) EXPECT_EQ(without_binary_noise(v), v);
    // A ratio whose digits are its own keeps every one of them.
    for (double v : {0.0039000002677958526, 1.0 / 3.0, 8401.923076923077}) EXPECT_EQ(without_binary_noise(v), v);
    EXPECT_TRUE(std::isnan(without_binary_noise(std::nan(""))));
}

TEST(StreamNames, DashAndOpenDescriptors) {
    // dash is the descriptor that "-" stands for, 0 or 1 here. Paths that name a stream ignore it:
    // /dev/stdin gives 0 even with dash 1.
    const struct { const char* path; int dash; int fd; } named[] = {
        {"-", 0, 0}, {"-", 1, 1}, {"/dev/stdin", 1, 0}, {"/dev/stdout", 0, 1}, {"/dev/stderr", 0, 2},
        {"/dev/fd/3", 0, 3}, {"/proc/self/fd/7", 1, 7},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.path);
        // Stops the test before the next line dereferences an empty optional.
        ASSERT_TRUE(stream_descriptor(c.path, c.dash).has_value());
        EXPECT_EQ(*stream_descriptor(c.path, c.dash), c.fd);
    }
    // What follows /dev/fd/ must be a number and nothing else, and "./-" still names an ordinary
    // file called "-".
    for (const char* path : {"--", "-x", "stdin", "/dev/fd/", "/dev/fd/x1", "/dev/fd/1/a", "./-", "/dev/null"}) {
        EXPECT_FALSE(stream_descriptor(path, 0).has_value()) << path;
    }
    EXPECT_EQ(stream_name(0), "standard input");
    EXPECT_EQ(stream_name(1), "standard output");
    EXPECT_EQ(stream_name(4), "descriptor 4");
}

TEST(JsonLines, OneParsableLineWithControlCharactersAndBadUtf8Escaped) {
    // Sets the command that later report_object calls carry, so it has to come first; "convert" is
    // never put into the object here.
    start_report("convert", true);
    Json o = report_object("record");
    o["record"] = "r\x1b[2J\nx";
    o["prd"] = std::nan("");
    o["label"] = std::string("bad \xff utf-8");
    const std::string line = json_line(o);
    ASSERT_EQ(line.back(), '\n');
    // The first newline is also the last byte, so the one inside "record" was escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    const Json back = Json::parse(line);
    EXPECT_EQ(back["type"], "record");
    EXPECT_EQ(back["command"], "convert");
    EXPECT_EQ(back["record"], "r\x1b[2J\nx");
    // JSON has no NaN, so the number is written as null.
    EXPECT_TRUE(back["prd"].is_null());
    // The stray 0xff byte comes back as U+FFFD; it is the one part of the text that does not
    // survive the round trip.
    EXPECT_EQ(back["label"], "bad \xef\xbf\xbd utf-8");
    // Replaces the state set above: an empty command is reported as null.
    start_report("", false);
    EXPECT_TRUE(report_object("error")["command"].is_null());
}

// On a terminal that cannot redraw: a plain line per tenth reached, with
// the text's control characters escaped, and nothing to clear at the end.
TEST(ProgressLines, APlainLinePerTenthWithEscapedText) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    {
        // The function passed in always returns 0.0, so the lines counted depend on the fraction
        // alone. The block ends the object's life before the file is read, so whatever it writes
        // on destruction is checked too.
        Progress lines("read", true, sink, [] { return 0.0; }, Progress::Style::lines);
        for (int i = 0; i <= 1000; ++i) lines.update(i / 1000.0, "rec\x1b[2J");
        EXPECT_EQ(lines.redraws(), 11); // 0 %, 10 %, ..., 100 %
    }
    // C requires repositioning between writing a stream and reading it.
    std::rewind(sink);
    std::string written;
    // c is an int so that EOF stays distinct from a 0xff byte.
    for (int c; (c = std::fgetc(sink)) != EOF;) written += static_cast<char>(c);
    std::fclose(sink);
    EXPECT_EQ(written.find('\x1b'), std::string::npos);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    std::size_t n = 0;
    // The ++at steps past the newline just found; without it the search would find the same one
    // forever.
    for (std::size_t at = 0; (at = written.find('\n', at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 11u);
    // rfind from position 0 can match only at the start, so this is a prefix test. The percentage
    // is padded to three places.
    EXPECT_EQ(written.rfind("read   0% rec\\x1b[2J\n", 0), 0u) << written;
    EXPECT_NE(written.find("read  50% rec\\x1b[2J\n"), std::string::npos) << written;
    EXPECT_NE(written.find("read 100% rec\\x1b[2J\n"), std::string::npos) << written;
}

TEST(ProgressLines, StyleFollowsTerm) {
    const char* saved = std::getenv("TERM");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv; afterwards saved
    // only tells whether TERM was set.
    const std::string keep = saved ? saved : "";
    const struct { const char* term; Progress::Style style; } cases[] = {
        {nullptr, Progress::Style::lines}, {"", Progress::Style::lines}, {"dumb", Progress::Style::lines},
        {"xterm-256color", Progress::Style::bar}, {"linux", Progress::Style::bar},
    };
    for (const auto& c : cases) {
        if (c.term) {
            ::setenv("TERM", c.term, 1);
        } else {
            ::unsetenv("TERM");
        }
        // EXPECT rather than ASSERT, since a failed ASSERT would return before TERM is restored.
        EXPECT_EQ(Progress::terminal_style(), c.style) << (c.term ? c.term : "(unset)");
    }
    // An unset TERM is unset again, not left empty, because the environment is shared by the whole
    // process.
    if (saved) {
        ::setenv("TERM", keep.c_str(), 1);
    } else {
        ::unsetenv("TERM");
    }
}

} // namespace
} // namespace ecgtool
