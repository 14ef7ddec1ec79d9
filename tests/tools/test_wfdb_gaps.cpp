// Gaps through every output: the filters start anew after a gap, so that
// no gap value reaches the samples, and the gaps stay gaps in what filter,
// stream and unpack write; a small record and the shared multi-segment one.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ecgtool;
using test::ScratchDir;
using test::ToolRun;

constexpr int kFrames = 3000;
constexpr std::int16_t kGap = -32768;

// Two signals at 250 Hz: A missing in [1000, 1300), both in [2500, 2600).
bool missing(int frame, int channel) {
    return (channel == 0 && frame >= 1000 && frame < 1300) || (frame >= 2500 && frame < 2600);
}

std::int16_t value(int frame, int channel, bool gaps = true) {
    if (gaps && missing(frame, channel)) return kGap;
    return static_cast<std::int16_t>(std::lround(300 + 400 * std::sin(frame * (channel ? 0.11 : 0.05))));
}

// Record NAME of frames [first, end) of the signals listed, with each
// signal's first value and checksum in the header.
void write_record(const ScratchDir& dir, const std::string& name, int first, int end, std::vector<int> signals,
                  bool gaps = true) {
    std::string text = name + " " + std::to_string(signals.size()) + " 250 " + std::to_string(end - first) + "\n";
    for (int c : signals) {
        std::int16_t sum = 0;
        for (int f = first; f < end; ++f) sum = static_cast<std::int16_t>(sum + value(f, c, gaps));
        text += name + ".dat 16 200 16 0 " + std::to_string(value(first, c, gaps)) + " " + std::to_string(sum) + " 0 " +
                std::string(1, static_cast<char>('A' + c)) + "\n";
    }
    test::put_file(dir / (name + ".hea"), text);
    std::vector<std::int16_t> s;
    for (int f = first; f < end; ++f) {
        for (int c : signals) s.push_back(value(f, c, gaps));
    }
    test::put_file(dir / (name + ".dat"), test::le16(s));
}

// What `samples` prints of a record: per frame, each signal's text ("-": a gap).
std::vector<std::vector<std::string>> columns(const ScratchDir& dir, const std::string& record) {
    const ToolRun r = ecgtool(dir, "samples " + record);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string f;
        fields >> f; // the frame number
        out.emplace_back();
        while (fields >> f) out.back().push_back(f);
    }
    return out;
}

TEST(WfdbGaps, WholeRecordFiltersRestartAfterEachGap) {
    ScratchDir dir;
    write_record(dir, "g", 0, kFrames, {0, 1});
    for (const std::string options : {"", " --preset monitoring"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(ecgtool(dir, "filter g -o f" + options).status, 0);
        const auto f = columns(dir, "f");
        ASSERT_EQ(f.size(), static_cast<std::size_t>(kFrames));
        // Each channel's stretch between gaps filters as a record of its own.
        const struct {
            int channel, first, end;
        } stretches[] = {{0, 0, 1000}, {0, 1300, 2500}, {0, 2600, kFrames}, {1, 0, 2500}, {1, 2600, kFrames}};
        for (const auto& s : stretches) {
            write_record(dir, "part", s.first, s.end, {s.channel});
            ASSERT_EQ(ecgtool(dir, "filter part -o partf" + options).status, 0);
            const auto alone = columns(dir, "partf");
            ASSERT_EQ(alone.size(), static_cast<std::size_t>(s.end - s.first));
            for (int k = s.first; k < s.end; ++k) {
                ASSERT_EQ(f[static_cast<std::size_t>(k)][static_cast<std::size_t>(s.channel)],
                          alone[static_cast<std::size_t>(k - s.first)][0])
                    << "channel " << s.channel << " frame " << k;
            }
        }
        for (int k = 0; k < kFrames; ++k) {
            for (int c = 0; c < 2; ++c) ASSERT_EQ(f[k][c] == "-", missing(k, c)) << k << " " << c;
        }
    }
}

TEST(WfdbGaps, StreamsRestartAfterEachGap) {
    ScratchDir dir;
    write_record(dir, "g", 0, kFrames, {0, 1});
    // The library's stream: output frame k is input frame k + primed; the
    // filters start anew at a gap's end and prime on the frames after it.
    ToolRun r = ecgtool(dir, "stream g -o s --block 100");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto s = columns(dir, "s");
    const int primed = kFrames - static_cast<int>(s.size());
    ASSERT_GT(primed, 0);
    const auto after_end = [&](int frame) {
        for (int end : {1300, 2600}) {
            if (frame >= end && frame < end + primed) return true;
        }
        return false;
    };
    for (int k = 0; k < static_cast<int>(s.size()); ++k) {
        const int in = k + primed;
        for (int c = 0; c < 2; ++c) ASSERT_EQ(s[k][c] == "-", missing(in, c) || after_end(in)) << in << " " << c;
    }
    // After the restart at 1300, what a record starting there streams.
    write_record(dir, "tail", 1300, kFrames, {0, 1});
    ASSERT_EQ(ecgtool(dir, "stream tail -o st --block 100").status, 0);
    const auto tail = columns(dir, "st");
    for (int in = 1300 + primed; in < 2500; ++in) ASSERT_EQ(s[in - primed], tail[in - 1300 - primed]) << in;

    // The diagnostic filters' stream, every frame in its place: anew at each
    // change of the gaps, each stretch as a record of its own.
    r = ecgtool(dir, "stream g -o d --preset monitoring");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = columns(dir, "d");
    ASSERT_EQ(d.size(), static_cast<std::size_t>(kFrames));
    write_record(dir, "mid", 1300, 2500, {0, 1});
    ASSERT_EQ(ecgtool(dir, "stream mid -o dm --preset monitoring").status, 0);
    const auto mid = columns(dir, "dm");
    for (int in = 1300; in < 2500; ++in) ASSERT_EQ(d[in], mid[in - 1300]) << in;
    for (int k = 0; k < kFrames; ++k) {
        for (int c = 0; c < 2; ++c) ASSERT_EQ(d[k][c] == "-", missing(k, c)) << k << " " << c;
    }
}

TEST(WfdbGaps, PackedFilesKeepTheGaps) {
    ScratchDir dir;
    write_record(dir, "g", 0, kFrames, {0, 1});
    ASSERT_EQ(ecgtool(dir, "pack g -o g.ecgpack").status, 0);
    const std::string info = ecgtool(dir, "info g.ecgpack").out;
    EXPECT_NE(info.find("packed file (version 8)"), std::string::npos);
    // info lists the container's gaps as the record's.
    const auto gap_lines = [](const std::string& text) {
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("gap", 0) == 0) out += line + "\n";
        }
        return out;
    };
    EXPECT_EQ(gap_lines(info), gap_lines(ecgtool(dir, "info g").out));
    EXPECT_NE(gap_lines(info).find("gap       frame 1000, 300 frames (1.2 s): A\n"), std::string::npos) << info;
    ASSERT_EQ(ecgtool(dir, "unpack g.ecgpack -o u").status, 0);
    const auto u = columns(dir, "u");
    ASSERT_EQ(u.size(), static_cast<std::size_t>(kFrames));
    // Restored near the whole-record filter's samples, also beside the
    // gaps (a gap value packed would be off by thousands).
    ASSERT_EQ(ecgtool(dir, "filter g -o f").status, 0);
    const auto f = columns(dir, "f");
    for (int k = 0; k < kFrames; ++k) {
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(u[k][c] == "-", missing(k, c)) << k << " " << c;
            if (!missing(k, c)) {
                ASSERT_LT(std::abs(std::stoi(u[k][c]) - std::stoi(f[k][c])), 100) << k << " " << c;
            }
        }
    }
    // The lossless container keeps them as they are.
    ASSERT_EQ(ecgtool(dir, "pack g -o l.ecgpack --lossless").status, 0);
    ASSERT_EQ(ecgtool(dir, "unpack l.ecgpack -o l").status, 0);
    EXPECT_EQ(test::get_file(dir / "l.dat"), test::get_file(dir / "g.dat"));
    // A version without a gap section refuses in one line.
    const ToolRun old = ecgtool(dir, "pack g -o o.ecgpack --container-version 3");
    EXPECT_EQ(old.status, 1);
    EXPECT_EQ(old.err, "ecgtool: g: container version 3 cannot hold gaps (the first at frame 1000 (4 s), A); pack it "
                       "in the default version\n");
    EXPECT_FALSE(test::file_present(dir / "o.ecgpack"));
}

TEST(WfdbGaps, ConvertKeepsThemInEveryFormat) {
    ScratchDir dir;
    write_record(dir, "g", 0, kFrames, {0, 1});
    const auto in = columns(dir, "g");
    const struct {
        std::string args, read, note; // the note on gaps, "" for none
    } cases[] = {
        {"-o w16", "w16", ""},
        {"-o w212 --wfdb-format 212", "w212", ""},
        {"-o w24 --wfdb-format 24", "w24", ""},
        {"-o w516 --wfdb-format 516", "w516", ""},
        // EDF+ has no missing value: the digital minimum, with a note.
        {"-o e.edf", "e.edf",
         "ecgtool: note: e.edf: gaps written as the digital minimum (-32768), read back by ecgtool as gaps, by "
         "other readers as the physical minimum; the first at frame 1000 (4 s), A\n"},
        {"-o b.bdf", "b.bdf",
         "ecgtool: note: b.bdf: gaps written as the digital minimum (-32768), read back by ecgtool as gaps, by "
         "other readers as the physical minimum; the first at frame 1000 (4 s), A\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = ecgtool(dir, "convert g " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.note.empty()) {
            EXPECT_EQ(r.err.find("gaps written"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
        EXPECT_EQ(columns(dir, c.read), in);
    }
}

TEST(WfdbGaps, PlotsLeaveThemOut) {
    ScratchDir dir;
    write_record(dir, "g", 0, kFrames, {0, 1});
    ASSERT_EQ(ecgtool(dir, "filter g --plot p.svg --from 3 --duration 8").status, 0);
    const std::string svg = test::get_file(dir / "p.svg");
    // Each trace (input, filtered) a line per stretch between gaps: A's
    // three (to 4 s, 5.2 to 10 s, from 10.4 s), B's two.
    std::size_t lines = 0;
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++lines;
    EXPECT_EQ(lines, 10u);
    // The lanes about as high as those of the same signals without the
    // gaps (a gap drawn would make them the largest; the stretches' filter
    // edges may take a square more).
    write_record(dir, "whole", 0, kFrames, {0, 1}, false);
    ASSERT_EQ(ecgtool(dir, "filter whole --plot w.svg --from 3 --duration 8").status, 0);
    const auto height_mm = [](const std::string& text) { return std::stod(text.substr(text.find("height=\"") + 8)); };
    EXPECT_LE(height_mm(svg), height_mm(test::get_file(dir / "w.svg")) + 20);
}

TEST(WfdbGaps, TheSharedRecordKeepsItsGapsThroughEveryOutput) {
    const std::string rec = std::string(ECGDSP_SHARED_DATA) + "/wfdb/multi-segment/s25047/s25047-2704-05-04-10-44";
    if (!test::file_present(rec + ".hea")) {
        const char* required = std::getenv("ECGDSP_REQUIRE_SHARED_DATA");
        if (required != nullptr && std::string(required) == "1") ADD_FAILURE() << "missing " << rec;
        GTEST_SKIP() << "no " << rec;
    }
    ScratchDir dir;
    const auto in = columns(dir, rec);
    ASSERT_EQ(in.size(), 543240u);
    ASSERT_EQ(ecgtool(dir, "filter " + rec + " -o f").status, 0);
    ASSERT_EQ(ecgtool(dir, "pack " + rec + " -o p.ecgpack").status, 0);
    ASSERT_EQ(ecgtool(dir, "unpack p.ecgpack -o u").status, 0);
    for (const char* out : {"f", "u"}) {
        SCOPED_TRACE(out);
        const auto o = columns(dir, out);
        ASSERT_EQ(o.size(), in.size());
        std::size_t gaps = 0;
        for (std::size_t k = 0; k < in.size(); ++k) {
            for (std::size_t c = 0; c < 3; ++c) {
                ASSERT_EQ(o[k][c] == "-", in[k][c] == "-") << k << " " << c;
                gaps += in[k][c] == "-";
                // No gap value rings into the samples beside it.
                if (o[k][c] != "-") {
                    ASSERT_LT(std::abs(std::stoi(o[k][c])), 3000) << k << " " << c;
                }
            }
        }
        EXPECT_GT(gaps, 25740u * 3);
    }
}

} // namespace
} // namespace ecgtool
