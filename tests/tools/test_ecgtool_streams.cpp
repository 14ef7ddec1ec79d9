// ecgtool in scripts and pipelines: "-" and open descriptors as inputs and
// outputs, "--", write failures on standard output, --help and --version
// anywhere, the progress display on terminals, the --json results of every
// command, info on every format and control characters shown escaped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "records/formats/container.hpp"
#include "support/tool_run.hpp"

// Runs the built ecgtool as a child process in a scratch directory and judges it from outside, by
// its exit status, its two output streams and the files it leaves. The test::ecgtool helper takes
// one shell command line, so redirections and pipelines are written straight into the argument
// strings. Tests that need recordings start from a Fixtures object, which makes them with the tool
// itself; the others use an empty ScratchDir. Tables of cases drive most tests, with SCOPED_TRACE
// naming the failing row. Only the closed-pipe case spawns its own process, because a shell
// redirection cannot set it up.
extern char** environ;

namespace ecgtool {
namespace {

using test::ScratchDir;
using test::ToolRun;
using Json = nlohmann::json;

// Path of the tool, set at build time. It is needed where the tool is not the first word of the
// command line: later stages of a pipeline, the closed-pipe run and commands under script(1).
// These uses put it in single quotes for the shell.
const std::string kTool = ECGTOOL;

using test::ecgtool;
using test::has;

// Lines of standard error that are not notes of the readers and writers.
std::size_t message_lines(const std::string& err) {
    std::size_t n = 0;
    std::istringstream in(err);
    // rfind with position 0 can match only at the start of the line, so the comparison adds 1 for
    // every line without the prefix. An empty line counts as a message too.
    for (std::string line; std::getline(in, line);) n += line.rfind("ecgtool: note: ", 0) != 0;
    return n;
}

// A final newline does not produce an extra empty entry, so the size is the number of lines. A
// carriage return before the newline stays in the entry, which the terminal test relies on.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A directory with synthetic recordings in every input format: WFDB record
// w (8 leads, 500 Hz, 3 s), the same as e.edf and b.bdf, packed as p.pack,
// and w.dat as raw samples.
class Fixtures {
public:
    // The demo must run first, since it writes the record w that the conversions and the packing
    // read. EXPECT is used because the ASSERT macros return from the function and cannot stand in
    // a constructor; a failed step therefore shows up again in the test that uses its file.
    Fixtures() {
        const ToolRun d = ecgtool(dir, "demo --time 3 --save w --plot d.svg -q");
        EXPECT_EQ(d.status, 0) << d.err;
        for (const char* args : {"convert w -o e.edf -q", "convert w -o b.bdf -q", "pack w -o p.pack -q"}) {
            const ToolRun r = ecgtool(dir, args);
            EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        }
        // The plot is not a fixture. Without it the directory holds recordings only when a test
        // takes its listing.
        std::remove((dir / "d.svg").c_str());
    }
    // As a member it is built before the constructor body runs, so the directory exists for the
    // commands there.
    ScratchDir dir;
};

// Every stream form gives the bytes that the same command writes to a file.
TEST(StreamsRun, StreamsInAndOutGiveTheBytesOfFiles) {
    Fixtures fx;
    const std::string t = "'" + kTool + "'";
    // Each row has a command that writes a named file and one that sends or reads the same data
    // through a stream, with the two results to compare. For WFDB output only the .dat files are
    // compared, because the header contains the record's name and f2 and s2 would differ there.
    const struct { const char* what; std::string to_file, file; std::string to_stream, stream; } cases[] = {
        {"EDF out", "convert w -o f1.edf", "f1.edf", "convert w -o - --format edf > s1.edf", "s1.edf"},
        {"EDF in", "convert e.edf -o f2 --format wfdb", "f2.dat", "convert - -o s2 --format wfdb < e.edf", "s2.dat"},
        {"BDF in and out", "convert e.edf -o f3.bdf", "f3.bdf", "convert - -o - --format bdf < e.edf > s3.bdf", "s3.bdf"},
        {"packed out", "pack w -o f4.pack", "f4.pack", "pack w -o - > s4.pack", "s4.pack"},
        {"packed in", "unpack p.pack -o f5", "f5.dat", "unpack - -o s5 < p.pack", "s5.dat"},
        {"raw in", "convert w.dat --raw --channels 8 --rate 500 -o f6.edf", "f6.edf",
         "convert - --raw --channels 8 --rate 500 -o s6.edf < w.dat", "s6.edf"},
        {"plot out", "filter w --plot f7.svg", "f7.svg", "filter w --plot - > s7.svg", "s7.svg"},
        {"/dev/stdin and /dev/stdout", "convert e.edf -o f8.edf", "f8.edf",
         "convert /dev/stdin -o /dev/stdout --format edf < e.edf > s8.edf", "s8.edf"},
        {"/dev/fd/N", "convert e.edf -o f9.bdf", "f9.bdf", "convert /dev/fd/3 -o /dev/fd/4 --format bdf 3< e.edf 4> s9.bdf",
         "s9.bdf"},
        {"pipes", "pack - -o f10.pack < e.edf", "f10.pack",
         "convert w -o - --format edf | " + t + " pack - -o - | cat > s10.pack", "s10.pack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The -q may follow a redirection such as "< e.edf", since the shell takes redirections
        // out of the argument list wherever they stand.
        const ToolRun f = ecgtool(fx.dir, c.to_file + " -q");
        ASSERT_EQ(f.status, 0) << f.err;
        const ToolRun s = ecgtool(fx.dir, c.to_stream);
        // For the pipes row this is the status of cat, the last command of the pipeline. A failure
        // in an earlier stage is caught by the byte comparison below.
        ASSERT_EQ(s.status, 0) << s.err;
        const std::string file = test::get_file(fx.dir / c.file);
        // Without this an empty reference would equal an empty stream result and the row would
        // pass with no data.
        ASSERT_FALSE(file.empty());
        // Compared inside EXPECT_TRUE so that a mismatch prints the two names and not the binary
        // contents.
        EXPECT_TRUE(test::get_file(fx.dir / c.stream) == file) << c.stream << " differs from " << c.file;
        // No file named after the stream, and the report beside the data.
        EXPECT_FALSE(test::file_present(fx.dir / "-") || test::file_present(fx.dir / "-.edf"));
    }
    // While standard output carries data, the report goes to standard error.
    const ToolRun r = ecgtool(fx.dir, "convert w -o - --format edf > s.edf");
    EXPECT_EQ(r.out, "");
    // The demo record lasts 3 s at 500 Hz, hence 1500 frames. The destination is shown as the "-"
    // that was given.
    EXPECT_TRUE(has(r.err, "convert   w: 1500 frames of I, II, V1, V2, V3, V4, V5, V6 at 500 Hz -> -\n")) << r.err;
    // The tutorial's pipeline.
    const ToolRun p = ecgtool(fx.dir, "convert e.edf -o - --format edf | " + t + " info -");
    ASSERT_EQ(p.status, 0) << p.err;
    // One search string across three lines also checks that they follow each other in this order.
    EXPECT_TRUE(has(p.out, "format    EDF file\nrate      500 Hz\nframes    1500\n")) << p.out;
}

// One line on standard error, nothing on standard output, nothing created.
TEST(StreamsRun, StreamsThatCannotWorkAreRefusedWithOneLine) {
    Fixtures fx;
    // Taken after the fixtures are made, so any later difference in the listing comes from a
    // refused command.
    const std::vector<std::string> before = fx.dir.files();
    // Status 2 goes with asking for a WFDB record on a stream, which the command line alone shows
    // to be impossible; the other refusals give 1. The last row appends with ">>" because ">"
    // would make the shell empty e.edf before the tool starts.
    const struct { const char* args; int status; const char* message; } cases[] = {
        {"convert w -o -", 2, "ecgtool: -: a WFDB record is a header and a signal file and cannot go to a stream "
                              "(give --format edf or bdf)"},
        {"filter w -o /dev/stdout --format wfdb", 2, "ecgtool: /dev/stdout: a WFDB record is a header and a signal"},
        {"convert - -o x.edf < w.hea", 1, "ecgtool: -: holds no EDF or BDF file; a WFDB record (a header and a "
                                          "signal file) cannot be read from a stream"},
        {"info /dev/stdin < w.dat", 1, "ecgtool: /dev/stdin: holds no EDF or BDF file"},
        {"filter - -o x.edf < p.pack", 1, "ecgtool: -: holds a packed file; unpack restores it"},
        {"unpack - -o x < e.edf", 1, "ecgtool: -: not an ecgtool container"},
        {"filter w -o - --format edf --plot - > out", 1, "ecgtool: -: named twice as an output"},
        {"filter w -o /dev/stdout --format edf --plot - > out", 1, "ecgtool: -: named twice as an output"},
        {"convert e.edf -o /dev/stdin --format edf < e.edf", 1,
         "ecgtool: /dev/stdin: standard input is not open for writing"},
        {"convert e.edf -o /dev/fd/9 --format edf", 1, "ecgtool: /dev/fd/9: descriptor 9 is not open for writing"},
        {"convert e.edf -o - --format edf -q >> e.edf", 1, "ecgtool: -: is an input of this command"},
    };
    // Kept to show that the rows that name e.edf as input, above all the one that appends to it,
    // leave its bytes unchanged.
    const std::string edf = test::get_file(fx.dir / "e.edf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(fx.dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        // Notes from the readers are allowed beside the refusal, so only the other lines are
        // counted.
        EXPECT_EQ(message_lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "");
        // The shell creates "out" for the rows that redirect to it, before the tool runs, so it is
        // not the tool's doing. In the other rows the file does not exist and the failed removal
        // has no effect.
        std::remove((fx.dir / "out").c_str());
        EXPECT_EQ(fx.dir.files(), before);
        EXPECT_TRUE(test::get_file(fx.dir / "e.edf") == edf);
    }
}

TEST(StreamsRun, DoubleDashEndsTheOptions) {
    Fixtures fx;
    // The fixture is renamed to a name that begins with a dash, which can be read as an option or
    // as a file.
    ASSERT_EQ(std::rename((fx.dir / "e.edf").c_str(), (fx.dir / "-x.edf").c_str()), 0);
    const ToolRun plain = ecgtool(fx.dir, "convert -x.edf -o y.edf");
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.err, "ecgtool: unknown option -x.edf for convert (ecgtool convert --help lists its options)\n");
    // Options before the "--" still count, so -o and -q work here while -x.edf is taken as the
    // input.
    const ToolRun ended = ecgtool(fx.dir, "convert -o y.edf -q -- -x.edf");
    EXPECT_EQ(ended.status, 0) << ended.err;
    // Converting an EDF file that the tool wrote itself gives the same bytes again, so equality
    // proves that the right file was read.
    EXPECT_EQ(test::get_file(fx.dir / "y.edf"), test::get_file(fx.dir / "-x.edf"));
    // After "--" an option is a name: two inputs here.
    const ToolRun two = ecgtool(fx.dir, "info -- -x.edf --json");
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err, "ecgtool: info takes 1 input argument, got 2 (ecgtool info --help)\n");
}

// The run of args with standard output a pipe whose reading end is closed:
// exit status and standard error.
ToolRun run_into_closed_pipe(const ScratchDir& dir, const std::string& args) {
    // fds[0] is the reading end and fds[1] the writing end. The reading end must be closed before
    // the spawn: a copy inherited by the child would count as a reader, and short output would
    // then vanish into the pipe's buffer without an error.
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "", "pipe failed"};
    ::close(fds[0]);
    // Standard error goes through a file, since only standard output is connected to the pipe. The
    // file is read after the child has ended and then removed, so the caller's directory listing
    // is not changed.
    const std::string err_path = dir / ".closed-pipe-stderr";
    // With exec the tool replaces the shell, so waitpid reports the tool's own end, including a
    // death by signal. The arguments are left unquoted for the shell to split.
    const std::string cmd = "cd '" + dir.path() + "' && exec '" + kTool + "' " + args + " 2>'" + err_path + "'";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: the writing end is first copied to descriptor 1
    // and only then is the original closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number and does not report through errno. The cast is needed
    // because its parameter type is not const at the inner level.
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    int raw = 0;
    // The test of rc comes first, so that waitpid is not called with a pid that was never set.
    if (rc != 0 || ::waitpid(pid, &raw, 0) != pid) return {-1, "", "spawn failed"};
    // A death by signal becomes 128 plus the signal number, as shells do it. A tool killed by
    // SIGPIPE, signal 13, would give 141 and so fail the caller's check for status 1.
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), "", test::get_file(err_path)};
    std::remove(err_path.c_str());
    return r;
}

// A full device or a closed pipe: status 1 and one line, also for the
// final flush of a short text and for data on standard output.
TEST(StreamsRun, WriteFailuresOnStandardOutputAreOneLineAndStatusOne) {
    Fixtures fx;
    const std::vector<std::string> before = fx.dir.files();
    // The rows mix short texts, which can sit in a buffer until the program ends, with recordings
    // and plots written as data, so that both kinds of write meet the error.
    for (const char* args : {"--help", "--version", "info w", "info w --json", "roundtrip w -q", "pack w -o - -q",
                             "convert e.edf -o - --format edf -q", "filter w --plot - -q", "demo --time 2 --json -q"}) {
        SCOPED_TRACE(args);
        // /dev/full accepts being opened but fails each write with ENOSPC, whose text is looked
        // for below.
        const ToolRun full = ecgtool(fx.dir, std::string(args) + " > /dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(message_lines(full.err), 1u) << full.err;
        EXPECT_TRUE(has(full.err, "No space left on device")) << full.err;
        const ToolRun pipe = run_into_closed_pipe(fx.dir, args);
        EXPECT_EQ(pipe.status, 1);
        EXPECT_EQ(message_lines(pipe.err), 1u) << pipe.err;
        // This text belongs to EPIPE. The tool can only report it if the SIGPIPE that comes with
        // such a write does not end the process.
        EXPECT_TRUE(has(pipe.err, "Broken pipe")) << pipe.err;
        // The demo row names no plot file, so its plot may be left under this name; it goes before
        // the listings are compared.
        std::remove((fx.dir / "ecgtool-demo.svg").c_str());
        EXPECT_EQ(fx.dir.files(), before);
    }
    // Standard error that cannot take the notes: status 1, with nowhere to
    // say more.
    const ToolRun notes = ecgtool(fx.dir, "convert e.edf -o n.edf 2>/dev/full; echo $? >&2");
    // The redirection covers the tool alone, while echo writes to the captured standard error. The
    // status is therefore read from this text, as the helper's own status would be that of echo.
    EXPECT_EQ(notes.err, "1\n");
    EXPECT_EQ(ecgtool(fx.dir, "info w 2>/dev/full; echo $? >&2").err, "0\n"); // nothing for standard error
    // A failed report after the outputs are written: they stay written.
    const ToolRun late = ecgtool(fx.dir, "convert e.edf -o late.edf -q 2>/dev/null > /dev/full; echo $? >&2");
    EXPECT_EQ(late.err, "1\n");
    // The output file is complete before the report is attempted, so status 1 does not mean that
    // there is no result.
    EXPECT_TRUE(test::file_present(fx.dir / "late.edf"));
}

TEST(StreamsRun, HelpAndVersionAnywhereTheFirstWins) {
    ScratchDir dir;
    const std::string general = ecgtool(dir, "--help").out;
    const std::string version = ecgtool(dir, "--version").out;
    const std::string filter = ecgtool(dir, "filter --help").out;
    const std::string pack = ecgtool(dir, "pack --help").out;
    // The reference texts are checked first, since the table only compares against them and empty
    // texts would match each other.
    ASSERT_TRUE(has(general, "usage: ecgtool COMMAND"));
    ASSERT_TRUE(has(version, "ecgtool "));
    ASSERT_TRUE(has(filter, "usage: ecgtool filter"));
    // The rows show the order of decisions: the first of --help and --version wins, and help is
    // that of the named command if it is known, otherwise the general text. An unknown option does
    // not prevent this, and the input "in" does not exist, so no file is opened first.
    const struct { const char* args; const std::string& out; } cases[] = {
        {"--help --version", general},
        {"--version --help", version},
        {"-h", general},
        {"help", general},
        {"version --help", version},
        {"filter --version", version},
        {"filter in -o out --version --help", version},
        {"filter in --lp 3 --help --version", filter},
        {"filter --bogus -h", filter},
        {"--help pack", pack},
        {"help pack", pack},
        {"pack --json --help", pack},
        {"nosuchcommand --help", general},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
    // Not meta options: an option's value, and anything after "--".
    const ToolRun value = ecgtool(dir, "filter in -o --help");
    EXPECT_EQ(value.status, 1);
    // The -o option takes the next word whatever it looks like, so "--help" becomes an output name
    // and fails the rule for record names.
    EXPECT_EQ(value.err, "ecgtool: --help: record names use only letters, digits and '_'\n");
    const ToolRun ended = ecgtool(dir, "info -- --version");
    // Here "--version" is an input name, and the scratch directory has no such file.
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(has(ended.err, "--version")) << ended.err;
    EXPECT_TRUE(dir.files().empty());
}

// On a terminal (a pseudo-terminal from script(1)): a redrawn progress bar
// where TERM can do it, a plain line per tenth at most where it cannot,
// nothing off a terminal; and no recording written to it.
TEST(StreamsRun, TerminalsGetABarOrPlainLinesAndNoData) {
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) not installed: no terminal to run in";
    Fixtures fx;
    // The single quotes around the path survive inside the double quotes that on_terminal puts
    // around the whole command.
    const std::string run = "'" + kTool + "' roundtrip w";
    // test::ecgtool starts its command line with the tool: a quiet --version,
    // then the run under script(1), whose terminal output is captured.
    const auto on_terminal = [&](const std::string& term) {
        // The term text stands directly before script, so it can be an assignment or an env
        // command. The -c option gives the command to run, and the typescript goes to /dev/null
        // because the output is captured from standard output.
        return ecgtool(fx.dir, "--version >/dev/null; " + term + " /usr/bin/script -qec \"" + run + "\" /dev/null").out;
    };
    const std::string bar = on_terminal("TERM=xterm");
    ASSERT_TRUE(has(bar, "roundtrip w:")) << bar;
    // Escape, "[", "K" erases to the end of the line, which is how a redrawn bar clears the rest
    // of its previous text.
    EXPECT_TRUE(has(bar, "\x1b[K")) << bar;
    // A terminal called dumb, no TERM at all and an empty TERM must all lead to plain lines.
    for (const char* term : {"TERM=dumb", "env -u TERM", "TERM="}) {
        SCOPED_TRACE(term);
        const std::string plain = on_terminal(term);
        ASSERT_TRUE(has(plain, "roundtrip w:")) << plain;
        EXPECT_FALSE(has(plain, "\x1b")) << plain;
        std::size_t pack_lines = 0, unpack_lines = 0;
        for (const std::string& line : split_lines(plain)) {
            const std::size_t cr = line.find('\r'); // the terminal ends its lines with \r\n
            // A carriage return anywhere but at the end would mean that a line was redrawn in
            // place.
            EXPECT_TRUE(cr == std::string::npos || cr + 1 == line.size()) << line;
            // The match is tied to the start of the line, so "unpack " lines are not counted here
            // as well.
            if (line.rfind("pack ", 0) == 0) ++pack_lines;
            if (line.rfind("unpack ", 0) == 0) ++unpack_lines;
        }
        EXPECT_GE(pack_lines, 1u);
        // Steps of a tenth from 0 to 100 percent, both ends included, make 11 lines.
        EXPECT_LE(pack_lines, 11u);
        EXPECT_GE(unpack_lines, 1u);
        EXPECT_LE(unpack_lines, 11u);
    }
    // Here standard error is captured and is no terminal, so no progress appears even without -q.
    EXPECT_EQ(ecgtool(fx.dir, "roundtrip w").err, "");
    // Data for standard output is refused when that is the terminal.
    const std::string data = ecgtool(fx.dir, "--version >/dev/null; /usr/bin/script -qec \"'" + kTool +
                                                 "' convert w -o - --format edf -q; echo status \\$?\" /dev/null")
                                 .out;
    EXPECT_TRUE(has(data, "ecgtool: -: standard output is a terminal; redirect it or name a file")) << data;
    // The dollar sign is escaped for the outer shell, so the shell inside script expands it and
    // prints the status of convert. Unescaped, it would show that of the earlier --version.
    EXPECT_TRUE(has(data, "status 1")) << data;
    // EDF+C stands in the header of a continuous EDF+ file, so its absence shows that no header
    // reached the terminal.
    EXPECT_FALSE(has(data, "EDF+C")) << data;
}

// Every command's --json lines: each a JSON object, one per record and a
// summary, with the fields the scripts read.
TEST(StreamsRun, JsonOfEveryCommandParsesWithItsFields) {
    Fixtures fx;
    // The fields are those a command has beyond the common ones checked in the loop, and only
    // their presence is tested. The convert row has none to add.
    const struct { const char* args; std::vector<const char*> fields; } cases[] = {
        {"filter w -o fo --plot fo.svg", {"filter"}},
        {"stream w -o so --block 100", {"stream", "filter"}},
        {"pack w -o po.pack", {"bytes_in", "bytes_out", "ratio", "prd", "prdn", "max_error", "lead_quality"}},
        {"unpack p.pack -o uo", {"records"}},
        {"roundtrip w", {"bytes_in", "bytes_out", "ratio", "prd", "prdn", "max_error", "max_error_uv"}},
        {"demo --time 2 --plot dd.svg", {"stream", "filter", "mains_uv", "prd", "ratio"}},
        {"convert e.edf -o co", {}},
        {"info p.pack", {"format", "signals", "annotations", "compressor"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(fx.dir, std::string(c.args) + " --json");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        const Json rec = Json::parse(lines[0]), sum = Json::parse(lines[1]);
        // The command is the first word of the row: in "filter w -o fo" the space is at position
        // 6, which leaves "filter".
        const std::string command = std::string(c.args).substr(0, std::string(c.args).find(' '));
        EXPECT_EQ(rec["type"], "record");
        EXPECT_EQ(rec["command"], command);
        // The demo makes its own signal, so it alone may have a null input.
        EXPECT_TRUE(rec["input"].is_string() || (command == "demo" && rec["input"].is_null()));
        EXPECT_TRUE(rec["record"].is_string());
        ASSERT_TRUE(rec["outputs"].is_array());
        for (const auto& o : rec["outputs"]) EXPECT_TRUE(test::file_present(fx.dir / o.get<std::string>())) << o;
        // The list is empty exactly for roundtrip and info, which write no file; every other row
        // must name at least one.
        EXPECT_EQ(rec["outputs"].empty(), command == "roundtrip" || command == "info");
        ASSERT_TRUE(rec["frames"].is_number_unsigned());
        EXPECT_GT(rec["frames"].get<std::uint64_t>(), 0u);
        ASSERT_TRUE(rec["leads"].is_array());
        EXPECT_EQ(rec["leads"].size(), 8u);
        EXPECT_EQ(rec["leads"][1], "II");
        EXPECT_EQ(rec["rate"], 500);
        // Duration is frames over rate, for example 1500 / 500 = 3 seconds.
        EXPECT_DOUBLE_EQ(rec["duration"].get<double>(), rec["frames"].get<double>() / 500);
        EXPECT_GE(rec["work_seconds"].get<double>(), 0.0);
        for (const char* f : c.fields) EXPECT_TRUE(rec.contains(f)) << f;
        EXPECT_EQ(sum["type"], "summary");
        EXPECT_EQ(sum["command"], command);
        EXPECT_EQ(sum["records"], 1);
        EXPECT_EQ(sum["frames"], rec["frames"]);
        EXPECT_EQ(sum["status"], 0);
        // The summary's time covers the record's, so it may be larger but not smaller.
        EXPECT_GE(sum["work_seconds"].get<double>(), rec["work_seconds"].get<double>());
        if (rec.contains("bytes_in")) {
            // The unpacked size counts 8 leads of 2 bytes per frame: 1500 frames give 24000 bytes.
            EXPECT_EQ(rec["bytes_in"], rec["frames"].get<std::uint64_t>() * 8 * 2);
            EXPECT_DOUBLE_EQ(rec["ratio"].get<double>(),
                             rec["bytes_in"].get<double>() / rec["bytes_out"].get<double>());
            EXPECT_EQ(sum["bytes_out"], rec["bytes_out"]);
        }
    }
    // The figures are those of the report lines and the files.
    const Json pack = Json::parse(split_lines(ecgtool(fx.dir, "pack w -o pj.pack --json").out)[0]);
    // bytes_out is the size of the whole file on disk, not only of the compressed samples.
    EXPECT_EQ(pack["bytes_out"], test::get_file(fx.dir / "pj.pack").size());
    const std::string text = ecgtool(fx.dir, "roundtrip w").out;
    const Json trip = Json::parse(split_lines(ecgtool(fx.dir, "roundtrip w --json").out)[0]);
    char overall[64];
    // Builds the report's "overall" row from the JSON numbers with the same widths and three
    // decimals. The text is rounded and the JSON is not, so the comparison has to go in this
    // direction.
    std::snprintf(overall, sizeof overall, "overall%12.3f %8.3f", trip["prd"].get<double>(), trip["prdn"].get<double>());
    EXPECT_TRUE(has(text, overall)) << text << overall;
    // pack and roundtrip compress the same record with the same defaults, so their error figures
    // must agree exactly.
    EXPECT_EQ(pack["prd"], trip["prd"]);
    EXPECT_EQ(pack["max_error"], trip["max_error"]);
    // The packed file's form and the input's size on disk, also of a stream.
    EXPECT_EQ(pack["container_version"], kContainerVersion);
    EXPECT_TRUE(pack["level"].is_number_integer());
    // A WFDB input is two files, and the header counts along with the signal file.
    EXPECT_EQ(pack["input_bytes"], test::get_file(fx.dir / "w.hea").size() + test::get_file(fx.dir / "w.dat").size());
    EXPECT_DOUBLE_EQ(pack["input_ratio"].get<double>(),
                     pack["input_bytes"].get<double>() / pack["bytes_out"].get<double>());
    EXPECT_DOUBLE_EQ(pack["eight_ratio"].get<double>(),
                     pack["record_bytes"].get<double>() / pack["bytes_out"].get<double>());
    const Json v2 = Json::parse(split_lines(ecgtool(fx.dir, "pack w -o p2.pack --container-version 2 --json").out)[0]);
    EXPECT_EQ(v2["container_version"], 2);
    // The level belongs to the default container version; with version 2 the field is still there
    // but null.
    EXPECT_TRUE(v2["level"].is_null());
    EXPECT_EQ(v2["bytes_out"], test::get_file(fx.dir / "p2.pack").size());
    // The container version may change the size but not the error of the restored signal.
    EXPECT_EQ(v2["prd"], pack["prd"]);
    const Json piped = Json::parse(split_lines(ecgtool(fx.dir, "pack - -o ps.pack --json < e.edf").out)[0]);
    // For a stream the size is that of the bytes that came in on standard input.
    EXPECT_EQ(piped["input_bytes"], test::get_file(fx.dir / "e.edf").size());
    const Json demo = Json::parse(split_lines(ecgtool(fx.dir, "demo --time 2 --json").out)[0]);
    // With no input file the size and the ratio are null and not zero, so a script can tell "none"
    // from "empty".
    EXPECT_TRUE(demo["input_bytes"].is_null());
    EXPECT_TRUE(demo["input_ratio"].is_null());
}

TEST(StreamsRun, JsonErrorsKeepTheirStatus) {
    ScratchDir dir;
    // Status 1 is a failure on a file and 2 a wrong command line. In the --bogus row --json comes
    // after the bad option and must still take effect.
    const struct { const char* args; int status; const char* message; } cases[] = {
        {"convert missing.edf -o x --json", 1, "missing.edf: cannot open: No such file or directory"},
        {"filter --bogus --json", 2, "unknown option --bogus for filter (ecgtool filter --help lists its options)"},
        {"info --json", 2, "info takes 1 input argument, got 0 (ecgtool info --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        // Standard error keeps the usual line with its prefix, while the JSON text below carries
        // the message without it.
        EXPECT_EQ(r.err, std::string("ecgtool: ") + c.message + "\n");
        const std::vector<std::string> lines = split_lines(r.out);
        // A failed command gives the error object alone, with no summary after it.
        ASSERT_EQ(lines.size(), 1u) << r.out;
        const Json e = Json::parse(lines[0]);
        EXPECT_EQ(e["type"], "error");
        EXPECT_EQ(e["error"], c.message);
        EXPECT_EQ(e["status"], c.status);
    }
}

TEST(StreamsRun, InfoOnEveryFormat) {
    Fixtures fx;
    // named defaults to true and is false only for raw samples, which carry no lead names; their
    // signals are labelled with their index.
    const struct { const char* args; const char* format; bool annotations; bool named = true; } cases[] = {
        {"w", "WFDB record (signal format 16)", true},
        {"w.hea", "WFDB record (signal format 16)", true},
        {"e.edf", "EDF file", true},
        {"b.bdf", "BDF file", true},
        {"p.pack", "packed file (version 6)", true},
        {"w.dat --raw --channels 8 --rate 500 --gain 200", "raw 16-bit samples", false, false},
        {"- < e.edf", "EDF file", true},
        {"/dev/stdin < b.bdf", "BDF file", true},
        {"- < p.pack", "packed file (version 6)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(fx.dir, std::string("info ") + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, std::string("format    ") + c.format + "\nrate      500 Hz\nframes    1500")) << r.out;
        EXPECT_TRUE(has(r.out, "duration  3 s\n")) << r.out;
        // Signals are numbered from 0, so signal 1 is lead II. The physical range is the digital
        // one over the gain: -32768 / 200 = -163.84 and 32767 / 200 = 163.835.
        EXPECT_TRUE(has(r.out, std::string("signal 1  ") + (c.named ? "II" : "1") + ": 200 units/mV, baseline 0, ADC zero 0, 16 bits, range -32768 .. 32767 "
                               "(-163.84 .. 163.835 mV)\n"))
            << r.out;
        const ToolRun j = ecgtool(fx.dir, std::string("info --json ") + c.args);
        ASSERT_EQ(j.status, 0) << j.err;
        const Json o = Json::parse(split_lines(j.out).at(0));
        EXPECT_EQ(o["format"], c.format);
        EXPECT_EQ(o["frames"], 1500);
        ASSERT_EQ(o["signals"].size(), 8u);
        const Json& s = o["signals"][7];
        EXPECT_EQ(s["label"], c.named ? "V6" : "7");
        EXPECT_EQ(s["units"], "mV");
        EXPECT_EQ(s["gain"], 200.0);
        EXPECT_EQ(s["baseline"], 0);
        EXPECT_EQ(s["digital_range"], Json::array({-32768, 32767}));
        EXPECT_EQ(s["physical_range"], Json::array({-163.84, 163.835}));
        // Raw samples have no place for annotations, so the field is not a number there, not even
        // 0.
        EXPECT_EQ(o["annotations"].is_number(), c.annotations);
    }
    // A start and annotations where the file has them.
    if (!test::shared_data_present()) GTEST_SKIP() << "no " << ECGDSP_SHARED_DATA << ": the other writer's EDF+ file";
    // Reached only when the shared data is installed; the table above has been checked by then in
    // either case.
    const std::string edf = std::string(ECGDSP_SHARED_DATA) + "/test01_00s.edf";
    const ToolRun r = ecgtool(fx.dir, "info " + edf);
    EXPECT_TRUE(has(r.out, "start     12:30:05 25/12/2020\n")) << r.out;
    EXPECT_TRUE(has(r.out, "annotations 2\n")) << r.out;
    // The other writer's transducer and prefiltering fields, in text and JSON.
    EXPECT_TRUE(has(r.out, "(-327.68 .. 327.67 mV), transducer AgAgCl electrode, prefiltering HP:0.05Hz LP:150Hz\n"))
        << r.out;
    const Json s = Json::parse(split_lines(ecgtool(fx.dir, "info --json " + edf).out).at(0))["signals"][0];
    EXPECT_EQ(s["transducer"], "AgAgCl electrode");
    EXPECT_EQ(s["prefilter"], "HP:0.05Hz LP:150Hz");
}

// Names from a file and from the command line reach the terminal with
// their control characters escaped, one line each; JSON keeps them exact.
TEST(StreamsRun, ControlCharactersAreShownEscaped) {
    ScratchDir dir;
    // Holds a sequence that sets the window title, ended by the bell character, then one that
    // clears the screen, then a carriage return. Printed raw, these would act on the reader's
    // terminal.
    const std::string hostile = "X\x1b]0;owned\a\x1b[2J\rY";
    // Each control byte becomes a backslash, x and two hex digits: escape is 1b, bell 07 and
    // carriage return 0d. The printable characters between them stay as they are.
    const std::string shown = "X\\x1b]0;owned\\x07\\x1b[2J\\x0dY";
    // The container is built in memory to put exact control characters into both the lead name and
    // the source name.
    Container c;
    c.rate = 250;
    c.source = "src\nname";
    ChannelInfo ch;
    ch.name = hostile;
    ch.gain = 100;
    c.channels = {ch};
    PackedRecord r;
    r.frames = 64;
    r.packed.assign(4 * 64, 0);
    c.records = {r};
    // The pointer belongs to a temporary that lives until the end of the statement, and the string
    // has copied the bytes by then. The second call supplies the length, so both calls must give
    // the same bytes.
    test::put_file(dir / "h.pack", std::string(reinterpret_cast<const char*>(serialize_container(c).data()),
                                               serialize_container(c).size()));
    for (const char* args : {"info h.pack", "unpack h.pack -o out", "unpack h.pack -o - --format edf > out.edf"}) {
        SCOPED_TRACE(args);
        const ToolRun t = ecgtool(dir, args);
        ASSERT_EQ(t.status, 0) << t.err;
        // In the last row standard output carries the EDF data and the report is on standard
        // error, so both streams are searched together.
        const std::string text = t.out + t.err;
        EXPECT_TRUE(has(text, shown)) << text;
        for (char bad : {'\x1b', '\a', '\r'}) EXPECT_EQ(text.find(bad), std::string::npos) << text;
    }
    // An escaped newline keeps the name on its line, so it cannot pass for another line of the
    // report.
    EXPECT_TRUE(has(ecgtool(dir, "info h.pack").out, "info      h.pack: src\\x0aname\n"));
    const Json j = Json::parse(split_lines(ecgtool(dir, "info h.pack --json").out).at(0));
    // Parsing undoes JSON's own escapes, so this compares the original bytes.
    EXPECT_EQ(j["signals"][0]["label"], hostile);
    EXPECT_EQ(j["record"], "src\nname");
    // An argument in a message.
    const ToolRun arg = ecgtool(dir, "info \"$(printf 'a\\033[2Jb\\nc')\"");
    EXPECT_EQ(arg.status, 1);
    EXPECT_EQ(test::lines(arg.err), 1u) << arg.err;
    // printf turns \033 into an escape character. The newline is inside the argument, and command
    // substitution strips only trailing ones, so both reach the tool and must come back escaped.
    EXPECT_EQ(arg.err.rfind("ecgtool: a\\x1b[2Jb\\x0ac", 0), 0u) << arg.err;
}

// A plain EDF file of one signal in volts, its physical range +-0.32768 V
// over the 16-bit digital range: 100 units/mV, which the arithmetic of the
// ratio makes 99.99999999999999.
std::string edf_in_volts() {
    // EDF header fields have fixed widths and are filled up with spaces. A longer text would be
    // cut to the width, so the offsets hold in either case.
    const auto field = [](std::string text, std::size_t width) {
        text.resize(width, ' ');
        return text;
    };
    // These fields add up to 256 bytes and those of the single signal to another 256, which is the
    // 512 stated as the header size.
    std::string h = field("0", 8) + field("X", 80) + field("X", 80) + "01.01.20" + "00.00.00" + field("512", 8) +
                    field("", 44) + field("1", 8) + field("1", 8) + field("1", 4);
    // The digital span of 65535 over 0.65535 V is 100000 units per volt, or 100 per millivolt. Ten
    // samples in a record of one second make 10 Hz.
    h += field("S", 16) + field("AgAgCl electrode", 80) + field("V", 8) + field("-0.32768", 8) + field("0.32767", 8) +
         field("-32768", 8) + field("32767", 8) + field("HP:0.1Hz", 80) + field("10", 8) + field("", 32);
    // Samples 0, 10, up to 90, as 16-bit values with the low byte first. The braces make a string
    // of two characters; in parentheses the values would mean a count and a character.
    for (int k = 0; k < 10; ++k) h += std::string{static_cast<char>(k * 10), 0};
    return h;
}

TEST(StreamsRun, GainsAreShownAndWrittenWithoutBinaryNoise) {
    ScratchDir dir;
    test::put_file(dir / "v.edf", edf_in_volts());
    const ToolRun info = ecgtool(dir, "info v.edf");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(has(info.out, "signal 0  S: 100 units/mV,")) << info.out;
    EXPECT_TRUE(has(info.err, "digital values kept, 100 units/mV (V in the file)")) << info.err;
    // An exact comparison on purpose, as 99.99999999999999 would fail it.
    EXPECT_EQ(Json::parse(split_lines(ecgtool(dir, "info v.edf --json").out).at(0))["signals"][0]["gain"], 100.0);
    ASSERT_EQ(ecgtool(dir, "convert v.edf -o w --format wfdb").status, 0);
    const std::string hea = test::get_file(dir / "w.hea");
    // In a WFDB header the gain is followed by the baseline in parentheses and the unit.
    EXPECT_TRUE(has(hea, "w.dat 16 100(0)/mV ")) << hea;
    // A WFDB gain that needs no exponent is written without one.
    test::put_file(dir / "big.raw", std::string(40, '\0'));
    // The 40 zero bytes are 10 frames of 2 channels with 2 bytes each.
    ASSERT_EQ(ecgtool(dir, "convert big.raw --raw --channels 2 --rate 100 --gain 100000 -o big").status, 0);
    // The shortest text for this number is 1e+05, one character less than 100000, so a formatter
    // that looks only for the shortest form would choose the exponent.
    EXPECT_TRUE(has(test::get_file(dir / "big.hea"), "big.dat 16 100000(0)/mV ")) << test::get_file(dir / "big.hea");
}

} // namespace
} // namespace ecgtool
