// The records library's base: the progress texts and bar, the limits that
// depend on the rate, and atomic output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/base/limits.hpp"
#include "records/base/notices.hpp"
#include "records/base/progress.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

// Record k from n at p percent stands for (k - 1 + p / 100) / n, so record 3 from 4 at 50 % is
// 0.625. A text without a number counts as 0 %. The result is -1 for an unknown text and for a
// record number above the count. A filtering text gives its plain percentage here; the bar scales
// it to half a record.
TEST(Progress, FractionsFromTheLibraryTexts) {
    const struct {
        const char* text;
        double fraction;
    } cases[] = {
        {"Filtering - 0%", 0.0},
        {"Filtering - 37%", 0.37},
        {"Decomposing record 1 from 4 - ", 0.0},
        {"Decomposing record 3 from 4 - 50 %", (2 + 0.5) / 4},
        {"Decomposing record 4 from 4 -  100%", 1.0},
        {"Reconstructing record 2 from 8 - 87 %", (1 + 0.87) / 8},
        {"Decomposing record 9 from 4 - 50 %", -1},
        {"something else", -1},
    };
    for (const auto& c : cases) EXPECT_NEAR(Progress::fraction_of(c.text), c.fraction, 1e-12) << c.text;
}

// The checks that need the recording's rate: cut-offs and the FIR's taps.
TEST(Notices, ASinkCollectsItsOwnThreadsNoticesAlone) {
    // Sinks nest: the newest one on a thread takes its notices until it goes out of scope, and the
    // outer one sees none of them.
    NoticeSink outer;
    {
        NoticeSink inner;
        print_notes({"a", "b"});
        print_warnings({"w"});
        // Another thread's notices go to its own place (standard error).
        std::thread([] {
            // Captured inside the thread, around the one call. The join makes sure that this is
            // over before the inner sink is checked, so a note that strayed into it would show
            // there.
            testing::internal::CaptureStderr();
            print_notes({"elsewhere"});
            EXPECT_NE(testing::internal::GetCapturedStderr().find("note: elsewhere"), std::string::npos);
        }).join();
        EXPECT_EQ(inner.notes, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(inner.warnings, (std::vector<std::string>{"w"}));
    }
    print_notes({"c"});  // the sink before it is back
    EXPECT_EQ(outer.notes, (std::vector<std::string>{"c"}));
    EXPECT_TRUE(outer.warnings.empty());
}

// Each check returns an empty string for an accepted value and the reason for a refused one.
// Cut-offs must stay below half the rate: at 500 Hz, 249.9 passes and 250 does not. NaN needs its
// own cases because every ordered comparison with it is false, so a plain "too large" test would
// let it through. FIR taps are seconds times rate: 10 s at 10 kHz is exactly the 100000 allowed,
// while 11 s is refused at only 5500 taps, so the length has a limit of its own.
TEST(Limits, RateDependentRanges) {
    const struct {
        const char* what;
        std::string problem;
        bool refused;
    } cases[] = {
        {"lp 0 at 500", limits::lp_problem(0, 500), false},
        {"lp 249.9 at 500", limits::lp_problem(249.9, 500), false},
        {"lp 250 at 500", limits::lp_problem(250, 500), true},
        {"lp nan", limits::lp_problem(std::nan(""), 500), true},
        {"hp 1e-310", limits::hp_problem(1e-310, 500), false},
        {"hp 250 at 500", limits::hp_problem(250, 500), true},
        {"hp -1", limits::hp_problem(-1, 500), true},
        {"fir 0.2 s at 500", limits::fir_problem(0.2, 500), false},
        {"fir 0.001 s at 500 (0.5 taps)", limits::fir_problem(0.001, 500), true},
        {"fir 10 s at 10 kHz", limits::fir_problem(10, 10000), false},
        {"fir 10 s at 1 MHz", limits::fir_problem(10, 1e6), true},
        {"fir 11 s", limits::fir_problem(11, 500), true},
        {"fir 0.2 s at the top rate", limits::fir_problem(0.2, limits::kMaxRate), false},
        {"rate 1e6", limits::rate_problem(1e6), true},
        {"rate 360.5", limits::rate_problem(360.5), true},
        {"rate 360", limits::rate_problem(360), false},
        {"zero inf", limits::zero_problem(INFINITY), true},
        {"gain nan", limits::gain_problem(std::nan("")), true},
    };
    for (const auto& c : cases) EXPECT_EQ(!c.problem.empty(), c.refused) << c.what << ": " << c.problem;
    // The text speaks of the taps, although rate_problem refuses 1e6 as a rate too.
    EXPECT_EQ(limits::fir_problem(10, 1e6), "gives 10000000 taps at 1000000 Hz; at most 100000 taps");
}

// An output is written to a temporary beside its target, and commit() moves all of them into
// place. Leaving the scope without commit() drops them.
TEST(FileIo, OutputsAppearOnlyWhenAllAreComplete) {
    test::ScratchDir dir;
    test::put_file(dir / "a", "old a");
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "b").write(std::string("new b"));
        EXPECT_EQ(test::get_file(dir / "a"), "old a");
        // The old a and two temporaries; b itself does not exist yet.
        EXPECT_EQ(dir.files().size(), 3u);
    } // not committed: the temporaries go, the targets stay
    EXPECT_EQ(test::get_file(dir / "a"), "old a");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"a"});
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "b").write(std::string("new b"));
        out.commit();
    }
    EXPECT_EQ(test::get_file(dir / "a"), "new a");
    EXPECT_EQ(test::get_file(dir / "b"), "new b");
    EXPECT_EQ(dir.files().size(), 2u);
    // Neither a missing parent directory nor reading a directory passes quietly; both throw.
    EXPECT_THROW(write_file_atomic(dir / "missing/out", std::string("x")), Error);
    EXPECT_THROW(read_file(dir.path()), Error);
}

// A rename that fails late puts back every target already replaced.
TEST(FileIo, FailedCommitRestoresEveryTarget) {
    test::ScratchDir dir;
    test::put_file(dir / "a", "old a");
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        // c has no earlier file, so undoing its replacement means removing it, whereas a must get
        // its old content back.
        out.add(dir / "c").write(std::string("new c"));
        out.add(dir / "b", true).write(std::string("new b"));
        // Made only now because add() itself refuses a directory, and the failure has to come from
        // commit().
        ASSERT_EQ(::mkdir((dir / "b").c_str(), 0700), 0); // in the way after the check
        try {
            out.commit();
            ADD_FAILURE() << "committed over a directory";
        } catch (const Error& e) {
            // The slash joins the scratch path to the whole message, so the expected text starts
            // with the full path of the target.
            EXPECT_EQ(std::string(e.what()), dir / "b: is a directory");
        }
    }
    EXPECT_EQ(test::get_file(dir / "a"), "old a");
    std::vector<std::string> files = dir.files();
    std::sort(files.begin(), files.end());
    // c and the temporaries are gone; the b listed here is the directory made above.
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b"}));
    ::rmdir((dir / "b").c_str());
}

// Bad targets are refused by add() already, before anything is written, and each message names the
// target and the reason.
TEST(FileIo, SpecialTargetsAndInputsAreRefused) {
    test::ScratchDir dir;
    test::put_file(dir / "in", "input");
    test::put_file(dir / "file", "kept");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    // A second name for the same file, so comparing paths alone would not recognize it as the
    // input.
    ASSERT_EQ(::link((dir / "in").c_str(), (dir / "in2").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    // Has to come before the cases: reading the file is what makes it an input of this command,
    // which the cases "in" and "in2" rely on.
    EXPECT_EQ(read_file(dir / "in"), Bytes({'i', 'n', 'p', 'u', 't'}));
    const struct {
        std::string target, message;
    } cases[] = {
        {"fifo", "fifo: is a FIFO, not a regular file"},
        {"link", "link: is a symbolic link; outputs are not written through links"},
        {"sub", "sub: is a directory"},
        {"in", "in: is an input of this command; it is not overwritten"},
        {"in2", "in2: is an input of this command; it is not overwritten"},
        {"nodir/x", "nodir/x: cannot create: No such file or directory"},
        {"file/x", "file/x: cannot create: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // A fresh set for each case, so that no target is refused because of an earlier one.
        OutputSet out;
        try {
            out.add(dir / c.target);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), dir / c.message);
        }
    }
    OutputSet twice;
    twice.add(dir / "new");
    // Another spelling of the same path counts as the same target, and a set takes each target
    // once.
    EXPECT_THROW(twice.add(dir.path() + "/./new"), Error);
    // Inputs: special files are refused without blocking on a FIFO.
    try {
        read_file(dir / "fifo");
        ADD_FAILURE() << "read a FIFO";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), dir / "fifo: is a FIFO, not a regular file");
    }
    // The file holds 5 bytes and the limit is 4.
    EXPECT_THROW(read_file(dir / "in", 4, "a test"), Error);
    // Adding "link" did not reach through to the file it points to.
    EXPECT_EQ(test::get_file(dir / "file"), "kept");
    ::unlink((dir / "fifo").c_str());
    ::rmdir((dir / "sub").c_str());
}

// The bar over a whole compression: filtering fills each record's first
// half, its channels the second; it never runs backwards.
// The bar keeps every update's state but draws at most every tenth of a
// second of the injected clock; the first update is drawn at once.
TEST(Progress, RedrawsAtMostTenTimesASecond) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    // Declared outside the block because the bar's clock refers to it, so it must outlive the bar.
    double now = 5.0;
    {
        Progress bar("pack", true, sink, [&] { return now; });
        // Steps of 1/1024 s are exact in binary, so rounding cannot shift a drawing. A tenth of a
        // second is 102.4 steps, so the next drawing falls on the 103rd step after the last; nine
        // of these reach 927, and the tenth would be 1030, past the end.
        for (int i = 0; i <= 1024; ++i) { // one second in steps of 1/1024 s
            now = 5.0 + i / 1024.0;
            bar.update(i / 1024.0, "step " + std::to_string(i));
            EXPECT_DOUBLE_EQ(bar.fraction(), i / 1024.0);
        }
        EXPECT_EQ(bar.redraws(), 10);        // at steps 0, 103, 206, ..., 927
        bar.library_text("Filtering - 50%"); // within 0.1 s of the last drawing
        EXPECT_EQ(bar.redraws(), 10);
        // The last drawing was at step 927, 97 steps or about 0.095 s ago. This brings the gap to
        // about 0.195 s, so the next text is drawn.
        now += 0.1;
        bar.library_text("Filtering - 60%");
        EXPECT_EQ(bar.redraws(), 11);
    }
    std::rewind(sink);
    std::string written;
    for (int c; (c = std::fgetc(sink)) != EOF;) written += static_cast<char>(c);
    std::fclose(sink);
    // Each drawing starts with a carriage return, and the bar's end writes one more, which is why
    // the file is read after the block.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 11 + 1); // and the clearing at the end
    EXPECT_NE(written.find("step 0"), std::string::npos);
    EXPECT_NE(written.find("step 927"), std::string::npos);
    EXPECT_EQ(written.find("step 928"), std::string::npos);
}

// Filtering at p percent puts record i of 2 at (i - 1 + p / 200) / 2, and its channels at (i - 1 +
// 0.5 + p / 200) / 2. For record 2 at 50 % that is 0.625 and then 0.875.
TEST(Progress, BarFollowsTheCompressorsTextsRecordByRecord) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    {
        Progress bar("pack", true, sink);
        double last = 0;
        for (int i = 1; i <= 2; ++i) {
            const std::string rec = "Decomposing record " + std::to_string(i) + " from 2 - ";
            // Filtering texts carry no record number, so this text has to come first to tell the
            // bar which record they belong to.
            bar.library_text(rec.c_str());
            EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1) / 2.0);
            for (int c = 0; c < 8; ++c) {
                // Whole percentages, as integer division drops the rest: c = 1 gives 12, not 12.5.
                // The expected value uses the same division.
                bar.library_text(("Filtering - " + std::to_string(c * 100 / 8) + "%").c_str());
                EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1 + (c * 100 / 8) / 200.0) / 2);
                // last is kept from one record to the next, so this also covers the step between
                // records, from 0.4675 to 0.5.
                EXPECT_GE(bar.fraction(), last);
                last = bar.fraction();
            }
            for (int c = 0; c < 8; ++c) {
                bar.library_text((rec + std::to_string(c * 100 / 8) + " %").c_str());
                EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1 + 0.5 + (c * 100 / 8) / 200.0) / 2);
                last = bar.fraction();
            }
            // Two blanks before the number and none before the percent sign, unlike the texts
            // above; both spellings have to be understood.
            bar.library_text((rec + " 100%").c_str());
            EXPECT_DOUBLE_EQ(bar.fraction(), i / 2.0);
        }
    }
    std::rewind(sink);
    char buf[64] = {};
    // One byte less than the buffer, so the zero at its end stays and buf can be read as a string.
    EXPECT_GT(std::fread(buf, 1, sizeof buf - 1, sink), 0u);
    EXPECT_EQ(std::string(buf).rfind("\rpack [", 0), 0u);
    std::fclose(sink);
    // A bar that is switched off ignores the texts altogether, so its fraction stays at 0.
    Progress off("pack", false);
    off.library_text("Filtering - 50%");
    EXPECT_EQ(off.fraction(), 0.0);
}

} // namespace
} // namespace ecgtool
