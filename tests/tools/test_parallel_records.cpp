// Records packed and restored on several threads: the container's bytes,
// the restored samples, a window's samples and what it reads, and the
// first failure with the frames given before it, all as on one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/base/crc32.hpp"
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

// 8 leads of 48.3 s at 250 Hz: 97 records of 0.5 s, the last 0.3 s; gaps
// across the records' boundaries, annotations.
Recording recording(bool gaps) {
    SynthOptions o;
    o.seconds = 48.3, o.rate = 250, o.seed = 11;
    Recording r = synth_ecg(o);
    const std::size_t nch = r.channels.size();
    if (gaps) {
        for (std::size_t f = 2400; f < 2700; ++f) r.samples[f * nch + 1] = kGapSample;
        for (std::size_t f = 9990; f < 10510; ++f) r.samples[f * nch + 5] = kGapSample;
    }
    for (int i = 0; i < 30; ++i) {
        Annotation a;
        a.onset = 1.55 * i;
        a.text = "note " + std::to_string(i);
        r.annotations.push_back(a);
    }
    return r;
}

struct Packed {
    Bytes file;
    std::vector<std::size_t> record_at; // where each record's bytes start
};

Packed pack(const Recording& rec, std::uint16_t version, std::size_t threads) {
    PackParams p;
    p.lp = 40, p.hp = 0.5, p.seconds = 0.5, p.container_version = version;
    p.zero_given = false;
    Progress quiet("pack", false);
    Packed out;
    bool header = true;
    pack_container(
        rec, p, quiet,
        [&](const Bytes& b) {
            if (!header) out.record_at.push_back(out.file.size());
            header = false;
            out.file.insert(out.file.end(), b.begin(), b.end());
        },
        nullptr, threads);
    return out;
}

// A container's frames opened on `threads` threads, planned to `end`.
struct OpenFrames {
    OpenFrames(const Bytes& file, std::size_t threads, std::uint64_t end)
        : source(file.data(), file.size()), reader(source, "c.pack"), quiet("unpack", false),
          frames(reader, quiet, threads) {
        frames.plan(end);
    }
    MemorySource source;
    ContainerReader reader;
    Progress quiet;
    RestoredFrames frames;
};

// Frames [first, first + n) restored in pieces of 777 frames (across the
// records' boundaries), what came before the first failure, and that
// failure.
struct Restored {
    std::vector<std::int16_t> samples;
    std::vector<std::int32_t> wide;
    std::size_t records = 0;
    std::uint64_t bytes_read = 0;
    std::string error;
};

Restored restore(const Bytes& file, std::uint64_t first, std::uint64_t n, std::size_t threads) {
    const CountingSource source(file);
    Restored r;
    try {
        ContainerReader reader(source, "c.pack");
        Progress quiet("unpack", false);
        RestoredFrames frames(reader, quiet, threads);
        frames.plan(first + n);
        const std::size_t nch = reader.header().channels.size();
        std::vector<std::int16_t> piece(777 * nch);
        std::vector<std::int32_t> wide(frames.wide() ? piece.size() : 0);
        for (std::uint64_t at = first; at < first + n;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(777, first + n - at));
            const std::size_t got = frames.read(at, want, piece.data(), frames.wide() ? wide.data() : nullptr);
            r.samples.insert(r.samples.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got * nch));
            if (frames.wide()) r.wide.insert(r.wide.end(), wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(got * nch));
            r.records = frames.records_restored();
            at += got;
            if (got < want) break;
        }
    } catch (const Error& e) {
        r.error = e.what();
    }
    r.bytes_read = source.bytes_read();
    return r;
}

void expect_same(const Restored& one, const Restored& many) {
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.samples, one.samples);
    EXPECT_EQ(many.wide, one.wide);
    EXPECT_EQ(many.records, one.records);
}

// The lossy forms that pack writes, the one it takes for gaps, and the
// exact codings: the older two written here as pack wrote them.
struct Form {
    std::uint16_t version;
    bool gaps;
};
const Form kForms[] = {{2, false}, {3, false}, {4, false}, {kContainerVersion, false}, {kContainerVersion, true},
                       {5, true},  {7, true},  {exact_container_version(), true}};

const std::size_t kThreads[] = {2, 3, 8};

TEST(ParallelRecords, PackedBytesAreTheSameOnAnyNumberOfThreads) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(std::to_string(f.version) + (f.gaps ? " with gaps" : ""));
        const Recording rec = recording(f.gaps);
        const Packed one = pack(rec, f.version, 1);
        ASSERT_EQ(one.record_at.size(), 97u);
        for (std::size_t t : kThreads) EXPECT_EQ(pack(rec, f.version, t).file, one.file) << t << " threads";
    }
}

TEST(ParallelRecords, RestoredFramesAndWindowsAreTheSameOnAnyNumberOfThreads) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(std::to_string(f.version) + (f.gaps ? " with gaps" : ""));
        const Recording rec = recording(f.gaps);
        const Bytes file = pack(rec, f.version, 1).file;
        const Restored whole = restore(file, 0, UINT64_MAX / 2, 1);
        ASSERT_EQ(whole.error, "");
        ASSERT_EQ(whole.samples.size(), rec.samples.size());
        ASSERT_EQ(whole.records, 97u);
        if (container_capabilities(f.version).exact_samples) {
            EXPECT_EQ(whole.samples, rec.samples);
        }
        // Windows: a frame, inside a record, across several, to past the end.
        const std::pair<std::uint64_t, std::uint64_t> windows[] = {
            {0, UINT64_MAX / 2}, {0, 1}, {2530, 100}, {2400, 3000}, {10000, 600}, {11900, 5000}};
        for (const auto& [first, n] : windows) {
            SCOPED_TRACE("frames " + std::to_string(first) + " + " + std::to_string(n));
            const Restored one = restore(file, first, n, 1);
            const std::size_t nch = rec.channels.size();
            const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(first + n, rec.frames()));
            EXPECT_EQ(one.samples, std::vector<std::int16_t>(whole.samples.begin() + static_cast<std::ptrdiff_t>(first * nch),
                                                             whole.samples.begin() + static_cast<std::ptrdiff_t>(end * nch)));
            for (std::size_t t : kThreads) {
                const Restored many = restore(file, first, n, t);
                expect_same(one, many);
                // Only the window's records are read.
                EXPECT_EQ(many.bytes_read, one.bytes_read) << t << " threads";
            }
        }
    }
}

// Reads that skip frames within the plan: the records skipped, though read
// ahead, give nothing, and their damage is not met (one thread passes them).
TEST(ParallelRecords, FramesSkippedWithinThePlanAreLeftOut) {
    const Recording rec = recording(false);
    Packed p = pack(rec, exact_container_version(), 1);
    p.file[p.record_at[7] + 20] ^= 0x5A; // record 8, frames 875 to 999
    const std::size_t nch = rec.channels.size();
    for (std::size_t t : {1u, 4u}) {
        SCOPED_TRACE(t);
        OpenFrames open(p.file, t, rec.frames());
        RestoredFrames& frames = open.frames;
        std::vector<std::int16_t> got(10 * nch);
        ASSERT_EQ(frames.read(5, 10, got.data()), 10u);
        EXPECT_EQ(got, std::vector<std::int16_t>(rec.samples.begin() + 5 * nch, rec.samples.begin() + 15 * nch));
        ASSERT_EQ(frames.read(5000, 10, got.data()), 10u);
        EXPECT_EQ(got, std::vector<std::int16_t>(rec.samples.begin() + 5000 * nch, rec.samples.begin() + 5010 * nch));
        EXPECT_EQ(frames.records_restored(), 2u);
        EXPECT_THROW(frames.read(4000, 1, got.data()), Error); // backward
    }
}

TEST(ParallelRecords, TheFirstFailureAndWhatCameBeforeItAreThoseOfOneThread) {
    struct Damage {
        const char* what;
        std::uint16_t version;
        // The file damaged, given where its records start.
        Bytes (*damage)(Bytes file, const std::vector<std::size_t>& at);
        const char* error; // a part of the error
    };
    const Damage cases[] = {
        {"a byte of record 60", exact_container_version(),
         [](Bytes b, const std::vector<std::size_t>& at) {
             b[at[59] + 40] ^= 0x01;
             return b;
         },
         "record 60 checksum mismatch"},
        {"records 30 and 70, lossy", kContainerVersion,
         [](Bytes b, const std::vector<std::size_t>& at) {
             b[at[29] + 30] ^= 0x80;
             b[at[69] + 30] ^= 0x80;
             return b;
         },
         "record 30 checksum mismatch"},
        {"a file cut inside record 81", exact_container_version(),
         [](Bytes b, const std::vector<std::size_t>& at) {
             b.resize(at[80] + 25);
             return b;
         },
         "truncated"},
        {"bytes after the last record", 7,
         [](Bytes b, const std::vector<std::size_t>&) {
             b.push_back(0);
             return b;
         },
         "after the last record"},
        {"a block that does not decode, its checksum right", 5,
         [](Bytes b, const std::vector<std::size_t>& at) {
             // Record 50's sizes: frames, stored bytes, attribute bytes.
             const std::size_t r = at[49];
             const std::size_t stored = b[r + 4] | b[r + 5] << 8 | b[r + 6] << 16;
             const std::size_t block = r + 12 + (b[r + 8] | b[r + 9] << 8);
             for (std::size_t i = block; i < block + stored; ++i) b[i] = 0xFF;
             Bytes part(b.begin() + static_cast<std::ptrdiff_t>(r), b.begin() + static_cast<std::ptrdiff_t>(block + stored));
             const std::uint32_t crc = crc32(part.data(), part.size());
             for (int k = 0; k < 4; ++k) b[block + stored + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (8 * k));
             return b;
         },
         "record 50: "},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        const Recording rec = recording(true);
        const Packed p = pack(rec, d.version, 1);
        const Bytes file = d.damage(p.file, p.record_at);
        const Restored one = restore(file, 0, UINT64_MAX / 2, 1);
        EXPECT_NE(one.error.find(d.error), std::string::npos) << one.error;
        EXPECT_LT(one.samples.size(), rec.samples.size());
        for (std::size_t t : kThreads) expect_same(one, restore(file, 0, UINT64_MAX / 2, t));
    }
}

// After a damaged record's error, a read of its frames fails again: the
// record is not taken as restored with the samples of the one before it.
TEST(ParallelRecords, ADamagedRecordStaysFailed) {
    const Recording rec = recording(false);
    Packed p = pack(rec, exact_container_version(), 1);
    p.file[p.record_at[9] + 40] ^= 0x01; // record 10, frames 1125 to 1249
    const std::size_t nch = rec.channels.size();
    for (std::size_t t : {1u, 4u}) {
        SCOPED_TRACE(t);
        OpenFrames open(p.file, t, rec.frames());
        RestoredFrames& frames = open.frames;
        std::vector<std::int16_t> got(1125 * nch);
        ASSERT_EQ(frames.read(0, 1125, got.data()), 1125u);
        EXPECT_THROW(frames.read(1125, 10, got.data()), Error);
        EXPECT_THROW(frames.read(1130, 10, got.data()), Error);
    }
}

// ecgtool's -j: the same files from pack and unpack, the same lines from
// samples, the same failure, for any number of threads.
TEST(ParallelRecords, EcgtoolGivesTheSameOutputForAnyJobs) {
    ScratchDir dir;
    ASSERT_EQ(test::ecgtool(dir, "demo --time 40 --seed 4 --save d --plot d.svg -q").status, 0);
    for (const char* form : {"--lossless", "--container-version 6"}) {
        SCOPED_TRACE(form);
        const std::string pack = std::string("pack d --seconds 1 ") + form;
        ASSERT_EQ(test::ecgtool(dir, pack + " -j 1 -o p1.pack").status, 0);
        const std::string one = test::get_file(dir / "p1.pack");
        for (const char* j : {"-j 3", "--jobs 0", ""}) {
            ASSERT_EQ(test::ecgtool(dir, pack + " " + j + " -o pj.pack").status, 0) << j;
            EXPECT_EQ(test::get_file(dir / "pj.pack"), one) << j;
        }
        for (const char* window : {"", "-f 7.3 -t 19"}) {
            ASSERT_EQ(test::ecgtool(dir, std::string("unpack p1.pack -o u1 ") + window + " -j 1").status, 0);
            const ToolRun many = test::ecgtool(dir, std::string("unpack p1.pack -o u4 ") + window + " -j 4");
            ASSERT_EQ(many.status, 0) << many.err;
            EXPECT_EQ(test::get_file(dir / "u4.dat"), test::get_file(dir / "u1.dat")) << window;
            // The header as well, the record's name aside.
            std::string h4 = test::get_file(dir / "u4.hea");
            for (std::size_t at = h4.find("u4"); at != std::string::npos; at = h4.find("u4", at)) h4.replace(at, 2, "u1");
            EXPECT_EQ(h4, test::get_file(dir / "u1.hea")) << window;
        }
        const ToolRun s1 = test::ecgtool(dir, "samples p1.pack -f 3 -t 12.5 -j 1");
        const ToolRun s5 = test::ecgtool(dir, "samples p1.pack -f 3 -t 12.5 -j 5");
        ASSERT_EQ(s1.status, 0) << s1.err;
        EXPECT_EQ(s5.out, s1.out);
        EXPECT_EQ(test::lines(s1.out), 4750u); // 9.5 s at 500 Hz
    }
    // A damaged record: the same message, nothing written, on any.
    std::string damaged = test::get_file(dir / "p1.pack");
    damaged[damaged.size() / 2] ^= 0x10;
    test::put_file(dir / "bad.pack", damaged);
    const ToolRun b1 = test::ecgtool(dir, "unpack bad.pack -o b1 -j 1");
    const ToolRun b4 = test::ecgtool(dir, "unpack bad.pack -o b4 -j 4");
    EXPECT_NE(b1.status, 0);
    EXPECT_EQ(b4.status, b1.status);
    EXPECT_NE(b1.err.find("checksum mismatch"), std::string::npos) << b1.err;
    EXPECT_EQ(b4.err, b1.err);
    EXPECT_FALSE(test::file_present(dir / "b4.dat"));
    // info checks every record on the cores: the same first damage.
    const ToolRun info = test::ecgtool(dir, "info bad.pack");
    EXPECT_EQ(info.status, b1.status);
    EXPECT_EQ(info.err, b1.err);
    EXPECT_NE(test::ecgtool(dir, "unpack p1.pack -o x -j 257").status, 0);
}

} // namespace
} // namespace ecgtool
