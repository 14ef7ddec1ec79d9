// ecgtool over several inputs (-o DIR/, folders walked): each input's output
// in DIR under its name, byte for byte what a run of that input alone
// writes; a failed input is one line and the others are done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

namespace fs = std::filesystem;
using test::get_file;
using test::lines;
using test::put_file;
using test::ScratchDir;
using test::ToolRun;

// A scratch folder whose subfolders go with it.
struct Scratch {
    ScratchDir dir;
    ~Scratch() {
        for (const std::string& f : dir.files()) fs::remove_all(dir / f);
    }
    ToolRun run(const std::string& args) const { return test::ecgtool(dir, args); }
    std::string operator/(const std::string& name) const { return dir / name; }
};

// A one-signal WFDB record of 1000 frames at 500 Hz, its samples by seed.
void put_record(const std::string& path, int seed) {
    std::vector<std::int16_t> s(1000);
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<std::int16_t>((k * (seed + 3)) % 97 - 48);
    fs::create_directories(fs::path(path).parent_path());
    const std::string name = fs::path(path).filename().string();
    put_file(path + ".dat", test::le16(s));
    put_file(path + ".hea", name + " 1 500 1000\n" + name + ".dat 16 200 16 0\n");
}

// A tree: records at two depths, an EDF file, a multi-segment record (its
// segments are no inputs of their own) and a header that cannot be read.
void put_tree(const Scratch& s) {
    put_record(s / "tree/a", 1);
    put_record(s / "tree/sub/b", 2);
    put_record(s / "tree/sub/s1", 3);
    put_record(s / "tree/sub/s2", 4);
    put_file(s / "tree/sub/m.hea", "m/2 1 500 2000\ns1 1000\ns2 1000\n");
    put_file(s / "tree/sub/bad.hea", "bad 2 500\nbad.dat 16 200 16 0\n");
    put_record(s / "c_src", 5);
    ASSERT_EQ(s.run("convert c_src -o tree/sub/c.edf -q").status, 0);
    put_record(s / "extra", 6);
}

TEST(SeveralInputs, FoldersAndFilesPackIntoTheMirroredTree) {
    Scratch s;
    put_tree(s);
    const ToolRun r = s.run("pack tree extra -o out/ -q");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ecgtool: tree/sub/bad: ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.out.find("6 inputs: 5 done, 1 failed\n"), std::string::npos) << r.out;
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"tree/a", "out/a.pack"},         {"tree/sub/b", "out/sub/b.pack"},
        {"tree/sub/m", "out/sub/m.pack"}, {"tree/sub/c.edf", "out/sub/c.pack"},
        {"extra", "out/extra.pack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_EQ(s.run(std::string("pack ") + c.input + " -o one.pack -q").status, 0);
        const std::string written = get_file(s / c.output);
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(written, get_file(s / "one.pack"));
    }
    EXPECT_FALSE(test::file_present(s / "out/sub/s1.pack"));
    EXPECT_FALSE(test::file_present(s / "out/sub/bad.pack"));
}

// filter, stream and convert write each record in its own format (or
// --format's), unpack a folder's packed files; the same bytes as one input
// alone.
TEST(SeveralInputs, EachCommandWritesWhatOneInputAloneWrites) {
    Scratch s;
    put_tree(s);
    ASSERT_EQ(s.run("pack tree -o packed/ -q").status, 1);
    const struct {
        std::string line, one, many_file, one_file;
    } cases[] = {
        {"filter tree/a tree/sub/c.edf -o out/ --lp 30", "filter tree/sub/c.edf -o one --lp 30", "out/c.edf",
         "one.edf"},
        {"filter tree/a tree/sub/c.edf -o out/ --lp 30", "filter tree/a -o one --lp 30", "out/a.dat", "one.dat"},
        {"stream tree/a extra -o out/", "stream extra -o one", "out/extra.dat", "one.dat"},
        {"convert tree/sub -o out/ --format edf", "convert tree/sub/b -o one.edf", "out/b.edf", "one.edf"},
        {"unpack packed -o out/", "unpack packed/sub/m.pack -o one", "out/sub/m.dat", "one.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(s / "out");
        const ToolRun many = s.run(c.line + " -q");
        EXPECT_LE(many.status, 1) << many.err;
        ASSERT_EQ(s.run(c.one + " -q").status, 0);
        EXPECT_FALSE(get_file(s / c.many_file).empty());
        EXPECT_EQ(get_file(s / c.many_file), get_file(s / c.one_file));
    }
}

TEST(SeveralInputs, EveryInputReportedAndOneFailureNamed) {
    Scratch s;
    put_record(s / "a", 1);
    put_record(s / "b", 2);
    put_file(s / "x.edf", "not an EDF file");
    const ToolRun r = s.run("pack a x.edf b -o out/ --json");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ecgtool: x.edf: ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    const std::vector<std::string> objects = {"\"type\":\"record\"", "\"type\":\"error\"", "\"type\":\"record\"",
                                              "\"type\":\"summary\""};
    std::size_t at = 0;
    for (const std::string& o : objects) {
        at = r.out.find(o, at);
        ASSERT_NE(at, std::string::npos) << o << " in\n" << r.out;
    }
    EXPECT_NE(r.out.find("\"records\":2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"status\":1}"), std::string::npos) << r.out;
    EXPECT_EQ(lines(r.out), 4u) << r.out;
    EXPECT_TRUE(test::file_present(s / "out/a.pack") && test::file_present(s / "out/b.pack"));
}

TEST(SeveralInputs, TwoInputsOfOneOutputNameTheFirst) {
    Scratch s;
    put_record(s / "tree/x", 1);
    put_record(s / "x_src", 2);
    ASSERT_EQ(s.run("convert x_src -o tree/x.edf -q").status, 0);
    const ToolRun r = s.run("pack tree -o out/ -q");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ecgtool: tree/x: its output out/x.pack is that of tree/x.edf\n");
}

// What cannot name the outputs stops the run before any input is read.
TEST(SeveralInputs, LinesThatCannotNameTheOutputsAreRefused) {
    Scratch s;
    put_record(s / "a", 1);
    put_record(s / "b", 2);
    put_file(s / "file", "");
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"pack a b", "ecgtool: pack of several inputs needs -o DIR/\n"},
        {"filter a b -o out", "ecgtool: filter of several inputs needs -o DIR/ (a folder: out/)\n"},
        {"pack a b -o file", "ecgtool: pack of several inputs needs -o DIR/ (a folder: file/)\n"},
        {"convert a b -o -", "ecgtool: convert of several inputs writes files: -o DIR/, not a stream\n"},
        {"filter a - -o out/", "ecgtool: filter of several inputs reads files, not -\n"},
        {"filter a b -o out/ --plot p.svg", "ecgtool: --plot draws one input: not with several inputs\n"},
        {"info a b", "ecgtool: info takes 1 input argument, got 2 (ecgtool info --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = s.run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(test::file_present(s / "out"));
    }
    const ToolRun empty = s.run("pack file -o out/");
    EXPECT_EQ(empty.status, 1); // one input, a file that is no record
    fs::create_directory(s / "none");
    const ToolRun none = s.run("pack none -o out/");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "ecgtool: none: no recording in the folder\n");
}

} // namespace
} // namespace ecgtool
