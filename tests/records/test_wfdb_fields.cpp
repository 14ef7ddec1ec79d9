// WFDB header fields around the signal formats (byte offsets, skew,
// samples per frame, frame and counter frequencies, base time and date,
// segments), every signal format's bytes, checksum mismatches and signal
// files confined to their record's directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>

#include "records/base/error.hpp"
#include "records/formats/wfdb.hpp"
#include "records/formats/wfdb_samples.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// Checks the WFDB reader and writer on small records whose right answer can be worked out by hand.
// The tests go from header text parsed alone, to samples decoded from bytes in memory, to whole
// records written into a scratch directory and read back through read_wfdb or WfdbSamples. Each
// test builds its own input and shares no state with the others, so they can run in any order.
// Damaged or refused input must end in an Error or a note whose text is checked.
TEST(WfdbFields, HeaderFieldsAsWritten) {
    // After the format come x samples per frame, : skew and + byte offset, so 80x2:3+7 means 2, 3
    // and 7. The rate is a whole number kept beside the exact frequency: 62.4725 gives 62,
    // 0.0166666666667 gives 1 and not 0, and a record line without a frequency gives 250 for both.
    const struct {
        const char* text;
        int format, spf, skew;
        long long offset;
        double frequency, counter;
        int rate;
        const char* time;
        const char* date;
    } cases[] = {
        {"r 1 250\nr.mat 16+24\n", 16, 1, 0, 24, 250, 0, 250, "", ""},
        {"r 1 125 75000 17:27:45 15/08/1994\nr.dat 212:4\n", 212, 1, 4, 0, 125, 0, 125, "17:27:45", "15/08/1994"},
        {"r 1 62.4725/999.56 14400\nr_e.dat 516x4 200/mV 14 8192\n", 516, 4, 0, 0, 62.4725, 999.56, 62, "", ""},
        {"r 1 125 10 10:47:44.449\nr.dat 80x2:3+7\n", 80, 2, 3, 7, 125, 0, 125, "10:47:44.449", ""},
        {"r 1 0.0166666666667/125 72\nr.dat 16\n", 16, 1, 0, 0, 0.0166666666667, 125, 1, "", ""},
        {"r 1\nr.dat 311\n", 311, 1, 0, 0, 250, 0, 250, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const WfdbHeader h = parse_wfdb_header(c.text, "r.hea");
        ASSERT_EQ(h.signals.size(), 1u);
        const WfdbSignal& s = h.signals[0];
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(s.samples_per_frame, c.spf);
        EXPECT_EQ(s.skew, c.skew);
        EXPECT_EQ(s.offset, c.offset);
        // Compared without a tolerance: the parsed text must give the very double that the
        // compiler makes of the same digits.
        EXPECT_EQ(h.frequency, c.frequency);
        EXPECT_EQ(h.counter_frequency, c.counter);
        EXPECT_EQ(h.rate, c.rate);
        EXPECT_EQ(h.base_time, c.time);
        EXPECT_EQ(h.base_date, c.date);
    }
    // Here the lines after the record line are segments with their frame counts. The layout counts
    // as one although it has 0 frames, so the null segment is at index 1. The signals stay empty
    // because they stand in the segments' own headers, and only this text is parsed.
    const WfdbHeader m = parse_wfdb_header("m/3 2 125 30 10:44:18.529 04/05/2704\nm_layout 0\n~ 10\nm_1 20\n", "m.hea");
    EXPECT_TRUE(m.multi_segment);
    ASSERT_EQ(m.segments.size(), 3u);
    EXPECT_EQ(m.segments[1].record, "~");
    EXPECT_EQ(m.segments[2].frames, 20);
    EXPECT_TRUE(m.signals.empty());
}

// One signal of every binary format from bytes laid out as signal(5) gives
// them; the values -3, 2 and 5 (format 8 from its initial value 10).
TEST(WfdbFields, EveryBinaryFormatsBytes) {
    // The lengths are given because the bytes contain zeros, at which a string built from a plain
    // literal would end. Three samples also leave format 212, which packs two samples into three
    // bytes, with a half-filled last group.
    const struct {
        const char* format;
        std::string bytes;
        std::vector<std::int32_t> want;
    } cases[] = {
        {"8", std::string("\xFD\x05\x03", 3), {-3, 2, 5}},
        {"16", std::string("\xFD\xFF\x02\x00\x05\x00", 6), {-3, 2, 5}},
        {"61", std::string("\xFF\xFD\x00\x02\x00\x05", 6), {-3, 2, 5}},
        {"80", std::string("\x7D\x82\x85", 3), {-3, 2, 5}},
        {"160", std::string("\xFD\x7F\x02\x80\x05\x80", 6), {-3, 2, 5}},
        {"212", std::string("\xFD\x0F\x02\x05\x00", 5), {-3, 2, 5}},
        // 310: -3 in bits 1-10 of word 0, 2 in bits 1-10 of word 1, 5 split
        // over bits 11-15 of both (low five bits in word 0).
        {"310", std::string("\xFA\x2F\x04\x00", 4), {-3, 2, 5}},
        {"311", std::string("\xFD\x0B\x50\x00", 4), {-3, 2, 5}},
        {"24", std::string("\xFD\xFF\xFF\x02\x00\x00\x05\x00\x00", 9), {-3, 2, 5}},
        {"32", std::string("\xFD\xFF\xFF\xFF\x02\x00\x00\x00\x05\x00\x00\x00", 12), {-3, 2, 5}},
    };
    // The last 0 of the signal line is the initial value. Format 8 adds each difference to the
    // value before it, so the steps are 0 - 3 = -3, -3 + 5 = 2 and 2 + 3 = 5. The other formats
    // hold the values themselves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Format 8's differences start from the initial value: -3 is 0 - 3.
        const WfdbHeader h = parse_wfdb_header(std::string("r 1 250 3\nr.dat ") + c.format + " 200 12 0 0\n", "r.hea");
        Bytes bytes(c.bytes.begin(), c.bytes.end());
        // Serves one byte buffer under whatever file name is asked for, so the decoder runs
        // without a disk.
        struct One : SignalFiles {
            Bytes b;
            std::uint64_t size(const std::string&) override { return b.size(); }
            std::size_t read(const std::string&, std::uint64_t at, void* out, std::size_t n) override {
                // A read across the end is cut short and the count returned: with 5 bytes, asking
                // for 10 at 3 gives 2. The test for at comes first because the unsigned
                // subtraction would wrap beyond the end.
                const std::size_t k = at >= b.size() ? 0 : std::min<std::size_t>(n, b.size() - at);
                std::copy_n(b.data() + at, k, static_cast<std::uint8_t*>(out));
                return k;
            }
        } files;
        files.b = bytes;
        WfdbSamples s(h, "r.hea", files);
        std::vector<std::int32_t> got(3);
        s.read(0, 3, got.data());
        EXPECT_EQ(got, c.want);
    }
}

TEST(WfdbFields, ChecksumMismatchIsOneNoteAndReadingGoesOn) {
    std::vector<std::string> warnings;
    const WfdbHeader h =
        parse_wfdb_header("r 2 250 2\nr.dat 16 200 16 0 1 4 0 A\nr.dat 16 200 16 0 2 7 0 B\n", "r.hea");
    // The signals alternate in the file: A gets 1 and 3, sum 4 as its header line states, while B
    // gets 2 and 4, sum 6 against a stated 7. So one warning is due, and it counts signals from 0.
    const std::string bytes = test::le16({1, 2, 3, 4});
    const Recording rec = decode_wfdb(
        h, "r.hea", [&](const std::string&) { return Bytes(bytes.begin(), bytes.end()); }, &warnings);
    EXPECT_EQ(rec.samples, (std::vector<std::int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(warnings, std::vector<std::string>{"r.dat: signal 1 (B) checksum 6, r.hea says 7"});
}

// A header names files in its own directory: an absolute path or ".."
// climbing out is refused with one line unless allowed; ".." that stays
// inside is a file of the directory.
TEST(WfdbFields, SignalFilesStayInTheirRecordsDirectory) {
    ScratchDir dir;
    test::put_file(dir / "outside.dat", test::le16({5, 6}));
    const std::string sub = dir / "sub";
    std::filesystem::create_directories(sub + "/inner");
    test::put_file(sub + "/inner/x.dat", test::le16({1, 2}));
    test::put_file(sub + "/ok.hea", "ok 1 250 2\ninner/../inner/x.dat 16\n");
    // The path goes into inner, out and in again and ends inside sub, so the mere presence of ".."
    // must not refuse it.
    EXPECT_EQ(read_wfdb(sub + "/ok", nullptr).samples, (std::vector<std::int16_t>{1, 2}));
    // The second path starts inside the directory and leaves it at its second "..", so a check of
    // the beginning alone would miss it. Both end at the outside.dat written above.
    const struct { const char* file; } cases[] = {{"../outside.dat"}, {"inner/../../outside.dat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::put_file(sub + "/r.hea", std::string("r 1 250 2\n") + c.file + " 16\n");
        try {
            read_wfdb(sub + "/r", nullptr);
            // Reached only if the read returns, which would otherwise let the test pass without
            // checking a message.
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            // The whole message is pinned: it begins with the header's path and gives the signal
            // file as the header spells it, not resolved.
            EXPECT_EQ(std::string(e.what()), sub + "/r.hea: signal file " + c.file +
                                                 " lies outside the record's directory (refused unless files "
                                                 "outside it are allowed)");
        }
        // The same header reads once outside files are allowed, which shows that the file exists
        // and that its place alone caused the refusal.
        EXPECT_EQ(read_wfdb(sub + "/r", nullptr, {}, {"", true}).samples, (std::vector<std::int16_t>{5, 6}));
    }
    test::put_file(sub + "/abs.hea", "abs 1 250 2\n" + (dir / "outside.dat") + " 16\n");
    EXPECT_THROW(read_wfdb(sub + "/abs", nullptr), Error);
    EXPECT_EQ(read_wfdb(sub + "/abs", nullptr, {}, {"", true}).samples, (std::vector<std::int16_t>{5, 6}));
    // Segments likewise.
    test::put_file(dir / "seg.hea", "seg 1 250 2\nouter.dat 16\n");
    test::put_file(dir / "outer.dat", test::le16({8, 9}));
    // The segment one level up has a valid header and its data beside it, so nothing but its
    // location can make this read fail.
    test::put_file(sub + "/m.hea", "m/1 1 250 2\n../seg 2\n");
    try {
        read_wfdb(sub + "/m", nullptr);
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("segment ../seg lies outside the record's directory"), std::string::npos)
            << e.what();
    }
}

TEST(WfdbFields, MissingOrBadSegmentsAreOneLine) {
    ScratchDir dir;
    test::put_file(dir / "a.hea", "a 1 250 2\na.dat 16\n");
    test::put_file(dir / "a.dat", test::le16({1, 2}));
    // In turn: a segment with no header on disk, one whose own header says 250 Hz under a record
    // of 500 Hz, and one that has segments itself.
    const struct {
        const char* header;
        const char* message;
    } cases[] = {
        {"m/2 1 250 4\na 2\ngone 2\n", "gone.hea"},
        {"m/2 1 500 4\na 2\na 2\n", "segment a is sampled at 250 Hz, the record at 500 Hz"},
        {"m/1 1 250 2\nm2 2\n", "segment m2 is itself a multi-segment record"},
    };
    // m2 is a valid record in its own right, so the third case fails for the nesting and not for a
    // broken header.
    test::put_file(dir / "m2.hea", "m2/1 1 250 2\na 2\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // Each case overwrites the same m.hea, while a.hea and a.dat stay as they are for all of
        // them.
        test::put_file(dir / "m.hea", c.header);
        try {
            read_wfdb(dir / "m", nullptr);
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
    // A segment may be named twice, and "~" needs no file: its 2 frames come out as -32768, the
    // 16-bit missing value, making 2 + 2 + 2 = 6 frames.
    test::put_file(dir / "m.hea", "m/3 1 250 6\na 2\n~ 2\na 2\n");
    const Recording rec = read_wfdb(dir / "m", nullptr);
    EXPECT_EQ(rec.samples, (std::vector<std::int16_t>{1, 2, -32768, -32768, 1, 2}));
}

// Written in every format ecgtool writes, a recording reads back with its
// values (missing samples too) and its header's checksums match them.
TEST(WfdbFields, EveryWrittenFormatReadsBack) {
    ScratchDir dir;
    Recording rec;
    rec.rate = 250;
    rec.channels.resize(3);
    for (int c = 0; c < 3; ++c) rec.channels[static_cast<std::size_t>(c)].name = "s" + std::to_string(c);
    for (int k = 0; k < 5000; ++k) {
        // The remainder runs from 0 to 254, so the values lie in -127 to 127. They fit the 8 bits
        // of format 508 and stay clear of -128, which stands for missing there.
        for (int c = 0; c < 3; ++c) rec.samples.push_back(static_cast<std::int16_t>((k * 7 + c * 31) % 255 - 127));
    }
    rec.samples[4] = -32768; // missing
    for (int format : {16, 212, 24, 32, 508, 516, 524}) {
        SCOPED_TRACE(format);
        const std::string name = dir / ("w" + std::to_string(format));
        write_wfdb(name, rec, format);
        std::vector<std::string> warnings;
        const Recording back = read_wfdb(name, &warnings);
        EXPECT_EQ(back.samples, rec.samples);
        // Empty warnings mean that the checksums agreed. The front() is evaluated only when the
        // expectation fails, so it is not called on an empty vector.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_EQ(read_wfdb_header(name).signals[0].format, format);
    }
    // Wide values in FLAC 524.
    Recording wide = rec;
    wide.wide_samples.assign(rec.samples.begin(), rec.samples.end());
    // At full width -32768 is an ordinary value, so the missing sample copied from the 16-bit data
    // has to become the 32-bit minimum.
    wide.wide_samples[4] = std::numeric_limits<std::int32_t>::min();
    // Too large for 16 bits but within the 24-bit maximum of 8388607, so 516 is asked for below
    // and the header must say 524.
    wide.wide_samples[5] = 8000000;
    wide.wide_channels = rec.channels;
    write_wfdb(dir / "wide", wide, 516);
    EXPECT_EQ(read_wfdb_header(dir / "wide").signals[0].format, 524);
    std::string origin;
    const WfdbHeader h = read_wfdb_header(dir / "wide", &origin);
    const auto files = wfdb_disk_files(dir / "wide", false);
    WfdbSamples s(h, origin, *files);
    // Read through WfdbSamples because a Recording's samples are 16 bits wide. The buffer holds 3
    // signals for each of 5000 frames, interleaved.
    std::vector<std::int32_t> got(3 * 5000);
    s.read(0, 5000, got.data());
    EXPECT_EQ(got, wide.wide_samples);
    EXPECT_TRUE(s.notes().empty());
    // More than 8 signals: files of 8 each (a FLAC stream's most), the
    // header naming each signal's file; read back the same, gaps too.
    for (int format : {508, 516, 524}) {
        SCOPED_TRACE(format);
        Recording twenty = rec;
        twenty.channels.resize(20);
        for (std::size_t c = 0; c < 20; ++c) twenty.channels[c].name = "s" + std::to_string(c);
        twenty.samples.clear();
        for (int k = 0; k < 700; ++k) {
            // The range is -125 to 125, again narrow enough for format 508.
            for (int c = 0; c < 20; ++c) twenty.samples.push_back(static_cast<std::int16_t>((k * (c + 3)) % 251 - 125));
        }
        // Frame 9, signal 13: the gap falls in the second file, which holds signals 8 to 15.
        twenty.samples[9 * 20 + 13] = -32768;
        const std::string name = dir / ("twenty" + std::to_string(format));
        const std::vector<std::string> paths = write_wfdb(name, twenty, format);
        // Twenty signals split into 8, 8 and 4. The header comes first in the returned paths, and
        // the first data file carries no number.
        EXPECT_EQ(paths, (std::vector<std::string>{name + ".hea", name + ".dat", name + "_2.dat", name + "_3.dat"}));
        const WfdbHeader h = read_wfdb_header(name);
        ASSERT_EQ(h.signals.size(), 20u);
        for (std::size_t c = 0; c < 20; ++c) {
            // The header gives bare file names without the directory, while the paths returned
            // above include it.
            EXPECT_EQ(h.signals[c].file, "twenty" + std::to_string(format) + (c < 8 ? "" : c < 16 ? "_2" : "_3") + ".dat");
            EXPECT_EQ(h.signals[c].format, format);
        }
        std::vector<std::string> warnings;
        const Recording back = read_wfdb(name, &warnings);
        EXPECT_EQ(back.samples, twenty.samples);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    // 508 holds 8 bits.
    rec.samples[7] = 200;
    // The same recording was written as 508 above, so the single 200, beyond the 8-bit maximum of
    // 127, is what makes it throw; the value is not clipped.
    EXPECT_THROW(write_wfdb(dir / "big", rec, 508), Error);
}

} // namespace
} // namespace ecgtool
