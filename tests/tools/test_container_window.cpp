// Random access by time in a packed file: the frames of a window restored
// from only the records that hold them equal those of a whole unpack cut
// to the window, in every container version; nothing after the window is
// read, so damage there does not touch it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/container.hpp"
#include "records/host/pack_container.hpp"
#include "records/host/unpack_container.hpp"
#include "records/model/gaps.hpp"
#include "records/model/synth.hpp"
#include "support/counting_source.hpp"
#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::CountingSource;
using test::ScratchDir;
using test::ToolRun;

// 4 leads of 34 s at 250 Hz: records of 10 s, the last 4 s.
const Recording& recording() {
    static const Recording rec = [] {
        SynthOptions o;
        o.seconds = 34, o.rate = 250, o.seed = 3;
        Recording r = synth_ecg(o);
        const std::size_t keep = 4, nch = r.channels.size();
        std::vector<std::int16_t> s;
        for (std::size_t f = 0; f < r.frames(); ++f) s.insert(s.end(), &r.samples[f * nch], &r.samples[f * nch] + keep);
        r.samples = std::move(s);
        r.channels.resize(keep);
        return r;
    }();
    return rec;
}

Bytes packed(const Recording& rec, std::uint16_t version) {
    PackParams p;
    p.lp = 40, p.hp = 0.5, p.seconds = 10, p.container_version = version;
    Progress quiet("pack", false);
    Bytes out;
    pack_container(rec, p, quiet, [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); });
    return out;
}

Bytes packed_in(std::uint16_t version) { return packed(recording(), version); }

// The container's frames [first, first + n) restored, and what it took.
struct Window {
    std::vector<std::int16_t> samples;
    std::uint64_t bytes_read = 0;
    std::size_t records = 0;
};

Window restore(const Bytes& file, std::uint64_t first, std::size_t n) {
    const CountingSource source(file);
    ContainerReader reader(source, "c.pack");
    Progress quiet("unpack", false);
    RestoredFrames frames(reader, quiet);
    Window w;
    w.samples.resize(n * reader.header().channels.size());
    w.samples.resize(frames.read(first, n, w.samples.data()) * reader.header().channels.size());
    w.bytes_read = source.bytes_read();
    w.records = frames.records_restored();
    return w;
}

std::vector<std::int16_t> cut(const std::vector<std::int16_t>& all, std::size_t nch, std::size_t first, std::size_t n) {
    const std::size_t end = std::min(all.size(), (first + n) * nch);
    return std::vector<std::int16_t>(all.begin() + static_cast<std::ptrdiff_t>(std::min(end, first * nch)),
                                     all.begin() + static_cast<std::ptrdiff_t>(end));
}

std::uint16_t version_of(const Bytes& file) { return static_cast<std::uint16_t>(file[8] | (file[9] << 8)); }

// A container of every version this build reads: those pack writes (a
// recording with gaps takes a version of its own), and the committed
// fixtures of the versions it no longer writes.
std::vector<Bytes> every_version() {
    std::vector<Bytes> out;
    for (std::uint16_t v : writable_container_versions()) out.push_back(packed_in(v));
    out.push_back(packed_in(exact_container_version()));
    Recording gaps = recording();
    for (std::size_t f = 2400; f < 2700; ++f) gaps.samples[f * 4 + 1] = kGapSample;
    for (std::size_t f = 8000; f < 8500; ++f) gaps.samples[f * 4] = kGapSample;
    out.push_back(packed(gaps, kContainerVersion));
    for (const char* name :
         {"container", "container-v2", "container-v3", "container-v4", "container-v5", "container-v7"}) {
        const Bytes b = read_file(std::string(ECGDSP_FUZZ_CORPUS "/ecgtool/") + name);
        out.emplace_back(b.begin() + 1, b.end()); // after the fuzz target's selector byte
    }
    std::vector<std::uint16_t> seen;
    for (const Bytes& b : out) seen.push_back(version_of(b));
    for (std::uint16_t v = oldest_container_version(); v <= newest_container_version(); ++v) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end()) << "no container of version " << v;
    }
    return out;
}

TEST(ContainerWindow, AWindowIsTheWholeUnpackCutToItInEveryVersion) {
    for (const Bytes& file : every_version()) {
        const MemorySource whole_source(file.data(), file.size());
        ContainerReader whole_reader(whole_source, "c.pack");
        const std::size_t nch = whole_reader.header().channels.size();
        const std::uint16_t version = whole_reader.header().version;
        Progress quiet("unpack", false);
        RestoredFrames whole(whole_reader, quiet);
        std::vector<std::int16_t> all(std::size_t{1} << 24);
        all.resize(whole.read(0, all.size() / nch, all.data()) * nch);
        const std::size_t frames = all.size() / nch;
        ASSERT_GT(frames, 4u) << "version " << version;
        if (container_capabilities(version).gap_runs) {
            // The gaps come back where they were, in a window as in the whole.
            EXPECT_EQ(all[2450 * nch + 1], kGapSample);
            EXPECT_EQ(restore(file, 2450, 1).samples.at(1), kGapSample);
            EXPECT_NE(all[2450 * nch], kGapSample);
        }
        std::uint32_t rec = 0; // the first record's frames
        {
            const MemorySource again(file.data(), file.size());
            ContainerReader first_record(again, "c.pack");
            ASSERT_TRUE(first_record.head(rec));
        }
        ASSERT_GE(rec, 5u);
        // First frame, a record's last and first, across a boundary, the
        // last frame, past the end.
        const std::vector<std::pair<std::size_t, std::size_t>> windows = {
            {0, 1}, {rec - 1, 1}, {rec, 3}, {rec - 5, 10}, {frames - 1, 1}, {frames - 2, 50}, {frames / 2, frames}};
        for (const auto& [first, n] : windows) {
            const Window w = restore(file, first, n);
            EXPECT_EQ(w.samples, cut(all, nch, first, n)) << "version " << version << " window " << first << "+" << n;
        }
        EXPECT_TRUE(restore(file, frames, 10).samples.empty()) << "version " << version;
    }
}

// A window in the second record reads the header, the first record's sizes
// and the second record, and restores one record.
TEST(ContainerWindow, OnlyTheRecordsOfTheWindowAreReadAndDecoded) {
    for (std::uint16_t version : {std::uint16_t{3}, kContainerVersion, exact_container_version()}) {
        const Bytes file = packed_in(version);
        std::vector<std::uint64_t> ends; // of each record in the file
        std::uint64_t header = 0;
        {
            // Where each record ends: the header, then each record's bytes.
            const CountingSource counted(file);
            ContainerReader walk(counted, "c.pack");
            header = counted.bytes_read();
            PackedRecord r;
            while (walk.next(r)) ends.push_back(counted.bytes_read());
        }
        ASSERT_EQ(ends.size(), 4u);
        const Window w = restore(file, 2500 + 10, 100); // frames 10 .. 110 of the second record
        EXPECT_EQ(w.records, 1u) << "version " << version;
        // The first record: its 12 bytes of sizes only.
        EXPECT_EQ(w.bytes_read, header + 12 + (ends[1] - ends[0])) << "version " << version;
        const Window across = restore(file, 2500 * 2 - 1, 2);
        EXPECT_EQ(across.records, 2u);
        EXPECT_EQ(across.bytes_read, header + 12 + (ends[2] - ends[0]));
    }
}

TEST(ContainerWindow, DamageAfterTheWindowLeavesItWhole) {
    const Bytes file = packed_in(kContainerVersion);
    const std::vector<std::int16_t> want = restore(file, 100, 2000).samples;
    ASSERT_EQ(want.size(), 2000u * 4);
    Bytes flipped = file;
    flipped[file.size() - 40] ^= 0x5A; // inside the last record
    const Bytes truncated(file.begin(), file.end() - 40);
    for (const Bytes& damaged : {flipped, truncated}) {
        EXPECT_EQ(restore(damaged, 100, 2000).samples, want);
        EXPECT_THROW(restore(damaged, 0, 40000), Error);
    }
}

using test::ecgtool;

// samples -f/-t and unpack -f/-t of a packed file against the whole unpack
// and convert -f/-t of it; the same once the file is cut after the window.
TEST(ContainerWindow, SamplesAndUnpackOfAWindow) {
    const ScratchDir dir;
    const Recording& rec = recording();
    std::string raw;
    for (std::int16_t v : rec.samples) raw += static_cast<char>(v & 0xFF), raw += static_cast<char>((v >> 8) & 0xFF);
    test::put_file(dir / "in.raw", raw);
    for (const char* mode : {"", "--lossless"}) {
        ASSERT_EQ(
            ecgtool(dir, std::string("pack in.raw --raw --channels 4 --rate 250 --gain 200 -o w.pack ") + mode).status,
            0);
        ASSERT_EQ(ecgtool(dir, "unpack w.pack -o whole").status, 0);
        ASSERT_EQ(ecgtool(dir, "convert whole -o cut -f 9.5 -t 0:21").status, 0);
        const ToolRun u = ecgtool(dir, "unpack w.pack -o part -f 9.5 -t 0:21");
        ASSERT_EQ(u.status, 0) << u.err;
        EXPECT_NE(u.out.find("3 records, 2875 frames"), std::string::npos) << u.out;
        EXPECT_EQ(test::get_file(dir / "part.dat"), test::get_file(dir / "cut.dat")) << mode;
        const ToolRun s = ecgtool(dir, "samples w.pack -f s2499 -t s2502 -c");
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, ecgtool(dir, "samples whole -f s2499 -t s2502 -c").out);
        EXPECT_EQ(test::lines(s.out), 3u);
        // Cut inside the last record: the window still reads, the whole
        // file does not.
        const std::string bytes = test::get_file(dir / "w.pack");
        test::put_file(dir / "w.pack", bytes.substr(0, bytes.size() - 30));
        EXPECT_EQ(ecgtool(dir, "samples w.pack -f s2499 -t s2502 -c").out, s.out);
        ASSERT_EQ(ecgtool(dir, "unpack w.pack -o part2 -f 9.5 -t 0:21").status, 0);
        EXPECT_EQ(test::get_file(dir / "part2.dat"), test::get_file(dir / "cut.dat"));
        EXPECT_EQ(ecgtool(dir, "unpack w.pack -o all").status, 1);
        EXPECT_EQ(ecgtool(dir, "samples w.pack").status, 1);
    }
    ASSERT_EQ(ecgtool(dir, "pack in.raw --raw --channels 4 --rate 250 -o w.pack").status, 0);
    const ToolRun beyond = ecgtool(dir, "samples w.pack -f 40");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.err.find("--from lies at or beyond the end (8500 frames)"), std::string::npos) << beyond.err;
    EXPECT_EQ(ecgtool(dir, "unpack w.pack -o x -f 40").status, 1);
    EXPECT_EQ(ecgtool(dir, "unpack w.pack -o x -f 10 -t 5").status, 2);
}

} // namespace
} // namespace ecgtool
