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

TEST(FormatTable, PathsNameTheirFormatByExtension) {
    const struct {
        const char* path;
        RecordingFormat format;
    } cases[] = {
        {"a/b.edf", RecordingFormat::edf}, {"B.BDF", RecordingFormat::bdf},  {"x.Edf", RecordingFormat::edf},
        {"100", RecordingFormat::wfdb},    {".edf", RecordingFormat::wfdb},  {"x.edf.hea", RecordingFormat::wfdb},
        {"edf", RecordingFormat::wfdb},    {"x.bdf2", RecordingFormat::wfdb},
    };
    for (const auto& c : cases) EXPECT_EQ(format_of_path(c.path, RecordingFormat::wfdb), c.format) << c.path;
    EXPECT_EQ(format_of_path("100", RecordingFormat::bdf), RecordingFormat::bdf);
}

TEST(FormatTable, OutputNamesGetTheFormatsExtension) {
    EXPECT_EQ(output_path_for("out", RecordingFormat::edf), "out.edf");
    EXPECT_EQ(output_path_for("out", RecordingFormat::bdf), "out.bdf");
    EXPECT_EQ(output_path_for("out.BDF", RecordingFormat::edf), "out.BDF"); // named EDF/BDF: kept
    EXPECT_EQ(output_path_for("dir/100.hea", RecordingFormat::wfdb), "dir/100");
    EXPECT_EQ(parse_recording_format(format_name(RecordingFormat::bdf)), RecordingFormat::bdf);
    EXPECT_THROW(parse_recording_format("raw"), UsageError);
    EXPECT_THROW(check_recording_output("x.edf", OutputChoice{}), UsageError); // an EDF name for WFDB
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
    for (int k = 0; k < frames * channels; ++k) rec.samples.push_back(static_cast<std::int16_t>((k * 37) % 4000 - 2000));
    return rec;
}

// Every written format read back through the table, written whole and in
// uneven blocks: the same files and the same samples.
TEST(FormatTable, SinksWrittenInBlocksEqualTheWholeWrite) {
    const Recording rec = ramp(3, 1000); // 4 s: whole EDF data records
    for (const OutputChoice choice : {OutputChoice{RecordingFormat::wfdb, 16}, OutputChoice{RecordingFormat::wfdb, 212},
                                      OutputChoice{RecordingFormat::edf, 16}, OutputChoice{RecordingFormat::bdf, 16}}) {
        ScratchDir dir;
        std::string whole_names, block_names;
        {
            OutputSet out;
            whole_names = add_recording(out, dir / "whole", rec, choice);
            out.commit();
        }
        {
            OutputSet out;
            auto sink = open_recording_sink(out, dir / "blocks", choice, rec, rec.frames());
            for (std::size_t at = 0, n = 1; at < rec.samples.size(); at += n, n = n * 2 + 3) {
                n = std::min(n, rec.samples.size() - at);
                sink->write(rec.samples.data() + at, n);
            }
            Recording description = rec.header_only();
            description.channels = rec.channels;
            block_names = sink->finish(description);
            out.commit();
        }
        const char* name = format_name(choice.format);
        EXPECT_EQ(whole_names.find(dir / "whole"), 0u) << name;
        EXPECT_EQ(block_names.find(dir / "blocks"), 0u) << name;
        InputRequest in;
        in.path = output_path_for(dir / "whole", choice.format);
        const Recording a = read_input(in);
        in.path = output_path_for(dir / "blocks", choice.format);
        const Recording b = read_input(in);
        EXPECT_EQ(a.samples, rec.samples) << name;
        EXPECT_EQ(b.samples, rec.samples) << name;
        if (choice.format == RecordingFormat::wfdb) {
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
    in.leads = "L2,0";
    const Recording whole = read_input(in);
    FrameInput frames = open_input(in);
    ASSERT_EQ(frames.frames, 700u);
    ASSERT_EQ(frames.header.channel_count(), 2);
    EXPECT_EQ(frames.header.channels[0].name, "L2");
    std::vector<std::int16_t> got(frames.frames * 2);
    std::size_t at = 0;
    while (std::size_t n = frames.source->read(got.data() + at * 2, std::min<std::size_t>(128, frames.frames - at))) at += n;
    frames.finish();
    EXPECT_EQ(at, frames.frames);
    EXPECT_EQ(got, whole.samples);
}

} // namespace
} // namespace ecgtool
