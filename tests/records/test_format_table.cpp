// The format table: formats named by extension, output names, and the
// recording sinks written whole or block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/format_table.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// The --format name of the format a lookup gives; "" for one not written.
std::string option_of(const FormatHandler& f) { return f.option ? f.option : ""; }

// A path whose ending names no format gets the fallback passed as the second argument. Case is
// ignored and only the last extension counts, so "x.edf.hea" is not EDF. The extension must match
// whole ("x.bdf2" falls back), and a name that is nothing but ".edf" has no extension.
TEST(FormatTable, PathsNameTheirFormatByExtension) {
    const struct {
        const char* path;
        const char* format;
    } cases[] = {
        {"a/b.edf", "edf"}, {"B.BDF", "bdf"},      {"x.Edf", "edf"}, {"100", "wfdb"},
        {".edf", "wfdb"},   {"x.edf.hea", "wfdb"}, {"edf", "wfdb"},  {"x.bdf2", "wfdb"},
    };
    for (const auto& c : cases) EXPECT_EQ(option_of(format_of_path(c.path, unnamed_format())), c.format) << c.path;
    // The addresses are compared: each lookup must return the same table entry, not an equal copy.
    // The fallback is the caller's choice, so "100" is BDF here.
    EXPECT_EQ(&format_of_path("100", format_named("bdf")), &format_named("bdf"));
}

TEST(FormatTable, OutputNamesGetTheFormatsExtension) {
    EXPECT_EQ(output_path_for("out", format_named("edf")), "out.edf");
    EXPECT_EQ(output_path_for("out", format_named("bdf")), "out.bdf");
    EXPECT_EQ(output_path_for("out.BDF", format_named("edf")), "out.BDF"); // named EDF/BDF: kept
    // A WFDB record is named without its extension, so ".hea" is dropped where the other formats
    // add theirs.
    EXPECT_EQ(output_path_for("dir/100.hea", format_named("wfdb")), "dir/100");
    EXPECT_EQ(output_path_for("-", format_named("edf")), "-");
    EXPECT_THROW(check_recording_output("x.edf", OutputChoice{}), UsageError); // an EDF name for WFDB
}

TEST(FormatTable, NamesComeFromTheList) {
    // The last separator stands only before the final name. A format for which the callback gives
    // null is skipped, which keeps those that are only read out of the list.
    EXPECT_EQ(join_formats([](const FormatHandler& f) { return f.option; }, ", ", " or "), "wfdb, edf or bdf");
    // A null last separator means the ordinary one is used throughout; the quote goes on both
    // sides of each name.
    EXPECT_EQ(join_formats([](const FormatHandler& f) { return f.option; }, ", ", nullptr, "'"),
              "'wfdb', 'edf', 'bdf'");
    EXPECT_EQ(join_formats([](const FormatHandler&) -> const char* { return nullptr; }, ", "), "");
    try {
        format_named("raw"); // read, never written
        FAIL() << "raw named a written format";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "--format must be wfdb, edf or bdf, not 'raw'");
    }
    // Each name, extension and sniff belongs to one format.
    std::vector<std::string> names;
    for (const FormatHandler* f : format_table()) {
        if (f->option) names.push_back(f->option);
        for (const char* ext : f->extensions) names.push_back(ext);
        EXPECT_TRUE(f->summary) << f->name; // info tells every input format
    }
    // Sorting puts equal names side by side, so one adjacent_find sees a clash between any two
    // formats, options and extensions alike.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& name : names) {
        // The leading dot tells an extension from an option; format_named takes options only and
        // throws for other names.
        if (name.front() != '.') {
            EXPECT_EQ(option_of(format_named(name)), name);
        }
    }
}

TEST(FormatTable, FirstBytesTellTheFormat) {
    // The BDF head is split into two literals because B is a hex digit and would be read as part
    // of the \xff escape. The heads with no format include an EDF and a container start that are
    // one byte short.
    const struct {
        std::string head;
        const char* name; // nullptr: no format
    } cases[] = {
        {"0       80", "EDF"},
        {"\xff"
         "BIOSEMI",
         "BDF"},
        {std::string("ECGPACK\x1a", 8), "container"},
        {"0      ", nullptr},
        {"ECGPACK", nullptr},
        {"100.dat", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto* head = reinterpret_cast<const unsigned char*>(c.head.data());
        // A short or empty head is passed with its true length, so the lookup must check the
        // length before comparing.
        const FormatHandler* f = format_of_bytes(head, std::min(c.head.size(), kSniffBytes));
        EXPECT_EQ(f ? f->name : "none", std::string(c.name ? c.name : "none")) << c.head;
    }
    ScratchDir dir;
    // Eight bytes of EDF version and 248 spaces make 256, the size of EDF's fixed header; the rest
    // is blank because only the first bytes decide.
    test::put_file(dir / "edf-without-extension", "0       " + std::string(248, ' '));
    const FormatHandler* f = format_of_content(dir / "edf-without-extension");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "EDF");
    // A file is told by its name, not its bytes; only a stream by its bytes.
    EXPECT_TRUE(format_of_input(dir / "edf-without-extension", unnamed_format()).unnamed);
}

Recording ramp(int channels, int frames) {
    Recording rec;
    rec.name = "ramp";
    rec.rate = 250;
    for (int c = 0; c < channels; ++c) {
        ChannelInfo ch;
        ch.name = "L" + std::to_string(c);
        ch.gain = 200;
        rec.channels.push_back(ch);
    }
    // Samples are interleaved by frame. The values stay within -2000 to 1999, which fits the 12
    // bits of format 212, so every format can return them exactly. As 37 and 4000 share no factor,
    // no value repeats within 4000 samples, and a lost or moved sample shows.
    for (int k = 0; k < frames * channels; ++k)
        rec.samples.push_back(static_cast<std::int16_t>((k * 37) % 4000 - 2000));
    return rec;
}

// Every written format read back through the table, written whole and in
// uneven blocks: the same files and the same samples.
TEST(FormatTable, SinksWrittenInBlocksEqualTheWholeWrite) {
    const Recording rec = ramp(3, 1000); // 4 s: whole EDF data records
    for (const OutputChoice& choice : {OutputChoice{&format_named("wfdb"), 16}, OutputChoice{&format_named("wfdb"), 212},
                                      OutputChoice{&format_named("edf"), 16}, OutputChoice{&format_named("bdf"), 16}}) {
        ScratchDir dir;
        std::string whole_names, block_names;
        {
            OutputSet out;
            whole_names = add_recording(out, dir / "whole", rec, choice);
            out.commit();
        }
        {
            OutputSet out;
            // The sink is told the frame count up front. It must be finished before the set is
            // committed.
            auto sink = open_recording_sink(out, dir / "blocks", choice, rec, rec.frames());
            // Sizes count samples, not frames: 1, 5, 13, 29 and so on up to 1021, then the 983
            // left of 3000. Most are no multiple of the three channels, so a sink must carry a
            // split frame over to the next block.
            for (std::size_t at = 0, n = 1; at < rec.samples.size(); at += n, n = n * 2 + 3) {
                n = std::min(n, rec.samples.size() - at);
                sink->write(rec.samples.data() + at, n);
            }
            Recording description = rec.header_only();
            description.channels = rec.channels;
            block_names = sink->finish(description);
            out.commit();
        }
        const char* name = choice.format->name;
        EXPECT_EQ(whole_names.find(dir / "whole"), 0u) << name;
        EXPECT_EQ(block_names.find(dir / "blocks"), 0u) << name;
        InputRequest in;
        in.path = output_path_for(dir / "whole", *choice.format);
        const Recording a = read_input(in);
        in.path = output_path_for(dir / "blocks", *choice.format);
        const Recording b = read_input(in);
        EXPECT_EQ(a.samples, rec.samples) << name;
        EXPECT_EQ(b.samples, rec.samples) << name;
        // Only the signal files are compared byte for byte; a WFDB header holds the record's name,
        // which differs between the two.
        if (choice.format->unnamed) {
            EXPECT_EQ(test::get_file(dir / "whole.dat"), test::get_file(dir / "blocks.dat")) << name;
        }
    }
}

TEST(FormatTable, FrameInputChoosesLeadsAsTheWholeRead) {
    ScratchDir dir;
    const Recording rec = ramp(4, 700);
    {
        OutputSet out;
        add_recording(out, dir / "r", rec, OutputChoice{});
        out.commit();
    }
    InputRequest in;
    in.path = dir / "r";
    // One lead is chosen by name and one by number, and the order of the list is kept: L2 comes
    // first though it was recorded later.
    in.leads = "L2,0";
    const Recording whole = read_input(in);
    FrameInput frames = open_input(in);
    ASSERT_EQ(frames.frames, 700u);
    ASSERT_EQ(frames.header.channel_count(), 2);
    EXPECT_EQ(frames.header.channels[0].name, "L2");
    std::vector<std::int16_t> got(frames.frames * 2);
    std::size_t at = 0;
    // Counts are in frames, so the offset is doubled for two leads. 700 frames take at least six
    // reads; at the end the request is for zero frames, and the zero returned stops the loop.
    while (std::size_t n = frames.source->read(got.data() + at * 2, std::min<std::size_t>(128, frames.frames - at)))
        at += n;
    frames.finish();
    EXPECT_EQ(at, frames.frames);
    EXPECT_EQ(got, whole.samples);
}

} // namespace
} // namespace ecgtool
