// The packed-record container: what is written reads back, and every kind
// of damage is refused with a clear message.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "records/base/crc32.hpp"
#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/formats/container.hpp"
#include "records/formats/container_versions.hpp"
#include "support/coded_records.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

// Builds the container that the tests below copy and then alter. It leaves the version at its
// default, so a test that needs another one sets it before serializing. The two channels differ
// (V5 has a block size of 512, MLII has 0) and the middle record has an empty attribute, so
// swapped or stale fields show up in the comparisons. Other tests rely on exact values from here,
// such as the total of 24 frames, the channel names in refusal messages and the attribute's 12
// characters; change them together.
Container sample_container() {
    Container c;
    c.rate = 360;
    c.lp = 40, c.hp = 0.5;
    c.zero_given = true;
    // There are eight levels although just two channels are described below, because a packed
    // record holds eight channel blocks. The reader checks the levels past the described channels
    // too: DamageIsRefused spoils index 7 and expects channel 8 to be named. The last one, -3.5,
    // shows that a negative fraction is valid.
    c.zero = {1024, 1000, 0, 0, 0, 0, 0, -3.5};
    c.source = "100";
    for (const char* name : {"MLII", "V5"}) {
        ChannelInfo ch;
        ch.name = name, ch.gain = 200, ch.baseline = 1024, ch.adc_zero = 1024, ch.adc_resolution = 11;
        ch.comments_before = {std::string(" before ") + name};
        ch.block_size = name[0] == 'V' ? 512 : 0;
        c.channels.push_back(ch);
    }
    c.header.leading_comments = {" first line"};
    c.header.comments = {" 69 M 1085 1629 x1", " Aldomet, Inderal"};
    c.header.base_time = "12:30:05";
    c.header.base_date = "25/12/2020";
    c.header.counter_frequency = 1000, c.header.base_counter = 25, c.header.base_counter_given = true;
    c.header.annotations = {{1.5, 0.5, "Calibration"}, {4.2, -1, "Beat marker test"}};
    // The unequal counts make a mix-up of records visible and add up to 16 + 5 + 3 = 24 frames.
    // DamagedCodedRecordsAreRefused uses the first two by index and has their counts worked into
    // its messages.
    for (std::uint32_t frames : {16u, 5u, 3u}) {
        PackedRecord r;
        r.frames = frames;
        r.attr = frames == 5 ? "" : "IntelFilter ";
        // A frame takes 4 packed bytes, so 16 frames give 64 bytes and 5 give 20; the reader
        // refuses a block that does not match. The cast keeps the low 8 bits: with 16 frames, byte
        // 7 is 7 * 37 + 16 = 275, stored as 19.
        for (std::uint32_t i = 0; i < 4 * frames; ++i) r.packed.push_back(static_cast<std::uint8_t>(i * 37 + frames));
        c.records.push_back(r);
    }
    return c;
}

// Turns the outcome of a parse into text: the message of the Error, or "accepted" if there was
// none. Tests search the text for a message or compare it with "accepted". Just Error is caught,
// so an exception of another type leaves the helper and fails the test instead of passing as a
// refusal.
std::string parse_error(const Bytes& b) {
    try {
        parse_container(b.data(), b.size(), "x.pack");
    } catch (const Error& e) {
        return e.what();
    }
    return "accepted";
}

// Compares field by field, so a failure names the field that was lost. The sizes are checked with
// ASSERT before the loops, because indexing a shorter vector from the parsed container would be
// undefined behaviour.
TEST(Container, WhatIsWrittenReadsBack) {
    const Container c = sample_container();
    const Bytes b = serialize_container(c);
    const Container back = parse_container(b.data(), b.size(), "x.pack");
    EXPECT_EQ(back.rate, c.rate);
    EXPECT_EQ(back.lp, c.lp);
    EXPECT_EQ(back.hp, c.hp);
    EXPECT_EQ(back.zero_given, c.zero_given);
    EXPECT_EQ(back.zero, c.zero);
    EXPECT_EQ(back.source, c.source);
    ASSERT_EQ(back.channels.size(), c.channels.size());
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        EXPECT_EQ(back.channels[i].name, c.channels[i].name);
        EXPECT_EQ(back.channels[i].gain, c.channels[i].gain);
        EXPECT_EQ(back.channels[i].baseline, c.channels[i].baseline);
        EXPECT_EQ(back.channels[i].adc_zero, c.channels[i].adc_zero);
        EXPECT_EQ(back.channels[i].adc_resolution, c.channels[i].adc_resolution);
        EXPECT_EQ(back.channels[i].units, c.channels[i].units);
    }
    ASSERT_EQ(back.records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        EXPECT_EQ(back.records[i].frames, c.records[i].frames);
        EXPECT_EQ(back.records[i].attr, c.records[i].attr);
        EXPECT_EQ(back.records[i].packed, c.records[i].packed);
    }
    EXPECT_EQ(back.frames(), 24u);
    // The sample never sets a version, so this checks that the default is what gets written and
    // read, whichever number that is.
    EXPECT_EQ(back.version, kContainerVersion);
    EXPECT_EQ(back.header.leading_comments, c.header.leading_comments);
    EXPECT_EQ(back.header.comments, c.header.comments);
    EXPECT_EQ(back.header.base_time, "12:30:05");
    EXPECT_EQ(back.header.base_date, "25/12/2020");
    EXPECT_EQ(back.header.counter_frequency, 1000.0);
    EXPECT_EQ(back.header.base_counter, 25.0);
    EXPECT_TRUE(back.header.base_counter_given);
    ASSERT_EQ(back.header.annotations.size(), 2u);
    EXPECT_EQ(back.header.annotations[1].text, "Beat marker test");
    // Exact comparison of doubles is meant here: 4.2 has no finite binary form, so the container
    // has to bring back the same bits and not a rounded value.
    EXPECT_EQ(back.header.annotations[1].onset, 4.2);
    EXPECT_EQ(back.header.annotations[0].duration, 0.5);
    EXPECT_EQ(back.channels[1].comments_before, c.channels[1].comments_before);
    EXPECT_EQ(back.channels[1].block_size, 512);
}

// Values wider than 16 bits read back as written, with their 16-bit view
// and both calibrations; only the version that holds them takes them, and
// their table's values are checked as the channel table's.
TEST(Container, WideSamplesReadBackWithTheirSixteenBitView) {
    // The sample is turned into a wide recording in steps: the version that can hold wide values,
    // no packed records, a second channel table for the wide calibration, then one record that
    // carries each value twice, as 32 bits and as 16.
    Container c = sample_container();
    c.version = exact_container_version();
    c.zero_given = false;
    c.records.clear();
    // The wide table starts as a copy of the channel table and then gets its own resolution, gain
    // and baseline. The channel table keeps 11 bits, which is checked after reading to show that
    // neither calibration overwrites the other.
    c.wide_channels = c.channels;
    c.wide_channels[0].adc_resolution = 24, c.wide_channels[0].gain = 51200;
    c.wide_channels[1].adc_resolution = 32, c.wide_channels[1].baseline = -2000000;
    // What the source header gives a channel belongs to its wide values too.
    c.channels[1].comments_before = {" before V5"};
    c.channels[1].block_size = 512;
    // Eight values make 4 frames of 2 interleaved channels: even positions belong to the 24-bit
    // channel, odd ones to the 32-bit channel. They include the extremes of both widths, where
    // narrowing to 16 bits has its special cases.
    const std::int32_t values[] = {8388607, INT_MIN, -8388608, INT_MAX, 12345, -2147483647, -1, 65536};
    PackedRecord r;
    r.frames = 4;
    r.wide_samples.assign(std::begin(values), std::end(values));
    // The second argument is the number of bits dropped: 24 - 8 = 16 for the even channel and 32 -
    // 16 = 16 for the odd one. The 16-bit view has to be filled in here, next to the wide values,
    // since the record stores both.
    for (std::size_t i = 0; i < r.wide_samples.size(); ++i)
        r.samples.push_back(narrowed(r.wide_samples[i], i % 2 ? 16 : 8));
    c.records.push_back(r);
    const Bytes b = serialize_container(c);
    const Container back = parse_container(b.data(), b.size(), "x.pack");
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].wide_samples, r.wide_samples);
    // The expected view is spelled out so that it does not depend on narrowed() alone. 12345 / 256
    // is 48.2 and gives 48; -1 stays -1, so the division rounds down. INT_MIN becomes -32768,
    // while -8388608 / 256, also -32768, is raised to -32767: in this view -32768 stands for
    // INT_MIN and for no other of these values.
    EXPECT_EQ(back.records[0].samples, (std::vector<std::int16_t>{32767, -32768, -32767, 32767, 48, -32767, -1, 1}));
    ASSERT_EQ(back.wide_channels.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.wide_channels[i].gain, c.wide_channels[i].gain);
        EXPECT_EQ(back.wide_channels[i].baseline, c.wide_channels[i].baseline);
        EXPECT_EQ(back.wide_channels[i].adc_resolution, c.wide_channels[i].adc_resolution);
        // Name, comments and block size are compared with the channel table of the source, while
        // gain, baseline and resolution above are compared with the wide table.
        EXPECT_EQ(back.wide_channels[i].name, c.channels[i].name);
        EXPECT_EQ(back.wide_channels[i].comments_before, c.channels[i].comments_before);
        EXPECT_EQ(back.wide_channels[i].block_size, c.channels[i].block_size);
        EXPECT_EQ(back.channels[i].adc_resolution, 11);
    }
    // The same recording of 16-bit samples: no flag and no table.
    Container narrow = c;
    // Both the table and the record's wide values have to go, or the container would still be a
    // wide one in part.
    narrow.wide_channels.clear();
    narrow.records[0].wide_samples.clear();
    const Bytes n = serialize_container(narrow);
    // The version starts at byte 8 and the flags follow in bytes 10 and 11. OR-ing the two bytes
    // checks in one step that no flag is set in the narrow file; the wide file has a 1 in byte 10.
    EXPECT_EQ(n[10] | n[11], 0);
    EXPECT_EQ(b[10], 1);
    EXPECT_TRUE(parse_container(n.data(), n.size(), "x.pack").records[0].wide_samples.empty());
    Container bad = c;
    // One more than the 32 bits that the same channel was accepted with above. The writer lets the
    // value through and the reader refuses it, which is why the file is serialized first and the
    // error is looked for in the parse.
    bad.wide_channels[1].adc_resolution = 33;
    EXPECT_NE(parse_error(serialize_container(bad)).find("bad ADC resolution of channel V5"), std::string::npos);
    // Starting again from c drops the resolution spoiled above; otherwise the parse could stop at
    // that value and never reach the gain.
    bad = c;
    bad.wide_channels[0].gain = std::nan("");
    EXPECT_NE(parse_error(serialize_container(bad)).find("bad gain of channel MLII"), std::string::npos);
    Container old = c;
    // Here the writer itself refuses, because this version has no place for wide values. Dropping
    // them without a word would lose data.
    old.version = 7;
    EXPECT_THROW(serialize_container(old), Error);
}

// Files of version 1 (no source header) still read, with everything else.
TEST(Container, VersionOneFilesStillRead) {
    // The sample has a full source header, which version 1 cannot hold. Writing it is no error:
    // the header is left out, and the test checks that it comes back empty while the rest
    // survives.
    Container c = sample_container();
    c.version = 1;
    const Bytes b = serialize_container(c);
    Container two = sample_container();
    two.version = 2;
    // The same content in version 2 must be larger. That shows the header was really left out of
    // the version 1 bytes and not just ignored on reading.
    EXPECT_LT(b.size(), serialize_container(two).size());
    const Container back = parse_container(b.data(), b.size(), "x.pack");
    EXPECT_EQ(back.version, 1);
    EXPECT_EQ(back.source, "100");
    EXPECT_EQ(back.channels[1].name, "V5");
    EXPECT_TRUE(back.header.comments.empty());
    EXPECT_TRUE(back.header.base_time.empty());
    EXPECT_TRUE(back.channels[1].comments_before.empty());
    ASSERT_EQ(back.records.size(), 3u);
    EXPECT_EQ(back.records[2].packed, c.records[2].packed);
}

TEST(Container, Crc32OfTheCheckString) {
    const char* s = "123456789"; // the polynomial's published check value
    // The length of 9 leaves out the string's terminating zero, which would change the result.
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(s), 9), 0xCBF43926u);
}

// Every length, whole or in two parts, against the CRC taken bit by bit.
TEST(Container, Crc32OfEveryLengthAndSplit) {
    // 70 bytes give the lengths 0 to 70, so an implementation that works in blocks meets short
    // inputs, full blocks and leftovers of many sizes.
    std::vector<std::uint8_t> b(70);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 151 + 7);
    // The slow reference for the first n bytes, written without a table so that it shares nothing
    // with the code under test. The register starts with all bits set and is inverted at the end;
    // for n = 0 this gives ~0xFFFFFFFF = 0, the CRC of no data.
    const auto bitwise = [&](std::size_t n) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= b[i];
            // Bits are taken lowest first: the register shifts right, and the polynomial, in its
            // reflected form, is applied when the bit shifted out was 1.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    for (std::size_t n = 0; n <= b.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(crc32(b.data(), n), bitwise(n));
        // The CRC of the first k bytes is passed as the third argument to continue over the
        // remaining n - k, and the result must equal the CRC taken in one go. k = 0 and, where 3
        // divides n, k = n make one part empty. The start address also moves with k, so unaligned
        // data is covered.
        for (std::size_t k = 0; k <= n; k += 3) EXPECT_EQ(crc32(b.data() + k, n - k, crc32(b.data(), k)), bitwise(n));
    }
}

// Collects damaged files with a part of the message each should cause, then parses them in one
// loop at the end. Each case starts from a fresh copy of the good file or of the sample, so a file
// holds a single fault and the message can be tied to it.
TEST(Container, DamageIsRefused) {
    const Bytes good = serialize_container(sample_container());
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    std::vector<Case> cases;
    Bytes b = good;
    b[0] = 'X';
    cases.push_back({"magic", b, "x.pack: not an ecgtool container (wrong magic)"});
    cases.push_back({"empty", Bytes(), "wrong magic"});
    b = good;
    // Derived from the newest version and not written as a number, so the case stays an unknown
    // version when a new one is added.
    const int unknown = newest_container_version() + 1;
    b[8] = static_cast<std::uint8_t>(unknown);
    cases.push_back({"version", b,
                     "x.pack: container version " + std::to_string(unknown) +
                         " is not supported (this ecgtool reads versions 1 to " +
                         std::to_string(newest_container_version()) + ")"});
    b = good;
    b[30] ^= 1; // inside HP
    cases.push_back({"header byte", b, "x.pack: header checksum mismatch (file damaged)"});
    b = good;
    // The last 4 bytes of the file are the record's checksum, so 10 from the end lies in front of
    // it. Records are numbered from 1 in messages, hence record 3.
    b[b.size() - 10] ^= 0x40; // inside the last packed block
    cases.push_back({"packed byte", b, "x.pack: record 3 checksum mismatch (file damaged)"});
    b = good;
    b.push_back(0);
    cases.push_back({"trailing byte", b, "x.pack: 1 bytes after the last record (wrong size)"});
    b = good;
    // The missing byte belongs to the last record's checksum, so the message speaks of a checksum
    // and not of the record.
    b.resize(b.size() - 1);
    cases.push_back({"cut short", b, "x.pack: truncated: file ends inside a checksum"});
    Container odd = sample_container();
    // Version 2 stores the packed block as it is, so a block of the wrong size reaches the file.
    // Removing one byte leaves 19 where 5 frames need 5 * 4 = 20. The checksum is computed over
    // the short block and matches, so the size check has to catch it.
    odd.version = 2;
    odd.records[1].packed.pop_back();
    cases.push_back({"packed size", serialize_container(odd), "x.pack: record 2: packed size 19 does not fit 5 frames"});
    Container nine = sample_container();
    nine.rate = 0;
    cases.push_back({"rate", serialize_container(nine), "bad sampling rate 0"});
    // Values with intact checksums that the tool must not hand on: each
    // container is written with them, so only the value check can refuse.
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each changes the container it is handed.
        void (*spoil)(Container&);
        const char* message;
    } values[] = {
        {"NaN zero", [](Container& c) { c.zero[2] = std::nan(""); }, "x.pack: bad zero level of channel 3 (nan;"},
        {"inf zero", [](Container& c) { c.zero[0] = HUGE_VAL; }, "x.pack: bad zero level of channel 1 (inf;"},
        {"zero beyond int", [](Container& c) { c.zero[7] = 3e9; }, "bad zero level of channel 8 (3e+09;"},
        {"zero beyond 16 bits", [](Container& c) { c.zero[1] = 32768; }, "bad zero level of channel 2 (32768;"},
        {"NaN zero not given", [](Container& c) { c.zero_given = false, c.zero[4] = std::nan(""); },
         "bad zero level of channel 5"},
        {"NaN gain", [](Container& c) { c.channels[1].gain = std::nan(""); }, "x.pack: bad gain of channel V5"},
        {"huge gain", [](Container& c) { c.channels[0].gain = 1e300; }, "x.pack: bad gain of channel MLII"},
        {"baseline", [](Container& c) { c.channels[0].baseline = INT_MIN; }, "x.pack: bad baseline of channel MLII"},
        {"ADC zero", [](Container& c) { c.channels[1].adc_zero = INT_MIN; }, "x.pack: bad baseline of channel V5"},
        {"inf HP", [](Container& c) { c.hp = HUGE_VAL; }, "x.pack: bad filter parameters"},
        {"rate", [](Container& c) { c.rate = 2000000; }, "x.pack: bad sampling rate 2000000"},
    };
    // The limits are met from just outside where that matters: a zero level of 32768 is one past
    // the largest 16-bit value. A zero level is checked even when zero_given is false. The writer
    // accepts these values, and the checksums it adds are correct for them.
    for (const auto& v : values) {
        Container c = sample_container();
        v.spoil(c);
        cases.push_back({v.what, serialize_container(c), v.message});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message is searched for as a part of the error, so a case may leave out the file
        // name or the end of the line. The full error is printed on failure.
        EXPECT_NE(parse_error(c.bytes).find(c.message), std::string::npos) << parse_error(c.bytes);
    }
}

// Every shorter file and every single damaged byte is refused, in the
// stored and in the coded form.
TEST(Container, EveryTruncationAndEveryByteFlipIsRefused) {
    // Version 2 stores the blocks and version 3 codes them, so the same damage meets two different
    // readers.
    for (std::uint16_t version : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        Container c = sample_container();
        c.version = version;
        const Bytes good = serialize_container(c);
        // n stops before the full size, because the whole file is valid, and starts at 0, the
        // empty file.
        for (std::size_t n = 0; n < good.size(); ++n) {
            const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
            EXPECT_NE(parse_error(cut), "accepted") << "prefix of " << n << " bytes";
        }
        for (std::size_t i = 0; i < good.size(); ++i) {
            // The masks change the lowest bit, the highest bit and the whole byte. XOR with a mask
            // other than 0 always changes the byte, so each of these files really differs from the
            // good one.
            for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                Bytes b = good;
                b[i] ^= mask;
                EXPECT_NE(parse_error(b), "accepted") << "byte " << i << " ^ " << int(mask);
            }
        }
    }
}

// A coded record damaged in every way a file can be fails with one line
// naming the record; sizes are checked before anything is allocated or
// decoded for them (the bomb would decode to 2 GiB).
TEST(Container, DamagedCodedRecordsAreRefused) {
    // Each file has two records: a good one and then the one under test, which is why the messages
    // say record 2. Most damaged blocks get a fresh, matching checksum from record_with_crc;
    // without it the checksum test would refuse them before the decoder's own checks are reached.
    const Container c = sample_container();
    // The expected messages belong to coded records. If the default version stopped coding them,
    // the test should end here and not fail case by case.
    ASSERT_TRUE(container_capabilities(c.version).coded_records);
    const PackedRecord& r = c.records[0]; // 16 frames, every channel block set
    // The header announces 2 records, and the bytes added below are the 5-frame record. Those 5
    // frames count in the totals: a second record claiming 33554428 frames is refused with
    // 33554433 in the message.
    Bytes start = container_header_bytes(c, 2);
    ContainerRecordWriter writer(c);
    const Bytes first = writer.bytes(c.records[1]);
    start.insert(start.end(), first.begin(), first.end());
    const Bytes coded = RecordEncoder().encode(r.packed.data(), r.frames);
    const auto file = [&](const Bytes& record) {
        Bytes b = start;
        b.insert(b.end(), record.begin(), record.end());
        return b;
    };
    // The undamaged file must be accepted first. Otherwise a mistake in how the test assembles
    // files could pass for a refusal.
    ASSERT_EQ(parse_error(file(test::record_with_crc(r.frames, r.attr, coded))), "accepted");
    Bytes mask = coded, cut = coded, junk = coded, flipped = test::record_with_crc(r.frames, r.attr, coded);
    // The first byte of a coded block has one bit for each channel block. Clearing one of the
    // eight leaves 7 * 8 = 56 bytes expected for 16 frames, while the frame still claims 64. The
    // other two copies lose their last byte or gain one.
    mask[0] ^= 0x80, cut.pop_back(), junk.push_back(0);
    // This copy is changed after its checksum was computed, so the checksum no longer matches. 8
    // from the end lies in front of the 4 checksum bytes.
    flipped[flipped.size() - 8] ^= 0x10;
    Bytes beyond = test::record_with_crc(r.frames, r.attr, coded);
    // The size of the coded block starts at byte 4 of the record, after the frame count. With
    // three of its bytes at 0xFF it claims at least 16,777,215 bytes, far more than the file
    // holds.
    beyond[4] = beyond[5] = beyond[6] = 0xFF;
    const Bytes whole = file(test::record_with_crc(r.frames, r.attr, coded));
    // The claimed size, 0x80000000, is 2147483648 bytes, or 2 GiB. One case pairs it with 16
    // frames, where the sizes disagree; another with 0x1FFFFFFF frames, where they nearly agree
    // and the total of 536870911 + 5 frames is refused instead.
    const Bytes bomb = test::zstd_bomb(0xFF, 0x80000000u);
    // No stored channel: the zstd frame holds nothing, whatever the frames.
    const Bytes flat = RecordEncoder().encode(Bytes(64, 0).data(), 16);
    // The mask byte is 0, so no channel data is expected, and a skippable frame follows, which a
    // zstd decoder may pass over without output. The reader must still refuse it, as it is no
    // frame with data.
    const Bytes skippable = {0x00, 0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4};
    const struct {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"flipped bit", file(flipped), "x.pack: record 2 checksum mismatch (file damaged)"},
        {"truncated", Bytes(whole.begin(), whole.end() - 9), "x.pack: truncated: file ends inside record 2"},
        {"coded size beyond the file", file(beyond), "x.pack: truncated: file ends inside record 2"},
        {"other frames", file(test::record_with_crc(20, r.attr, coded)),
         "x.pack: record 2: coded block claims 64 bytes, 20 frames give 80"},
        {"other channels", file(test::record_with_crc(r.frames, r.attr, mask)),
         "x.pack: record 2: coded block claims 64 bytes, 16 frames give 56"},
        {"no frame", file(test::record_with_crc(r.frames, r.attr, Bytes{0xFF})),
         "x.pack: record 2: coded block damaged (not a zstd frame)"},
        {"frame cut", file(test::record_with_crc(r.frames, r.attr, cut)), "x.pack: record 2: coded block damaged ("},
        {"bytes after the frame", file(test::record_with_crc(r.frames, r.attr, junk)),
         "x.pack: record 2: 1 bytes after the coded block"},
        {"bomb", file(test::record_with_crc(r.frames, r.attr, bomb)),
         "x.pack: record 2: coded block claims 2147483648 bytes, 16 frames give 64"},
        {"bomb of 2 GiB frames", file(test::record_with_crc(0x1FFFFFFF, r.attr, bomb)),
         "x.pack: record 2: 536870916 frames in "},
        {"no stored channel, the largest record", file(test::record_with_crc(33554428, r.attr, flat)),
         "x.pack: record 2: 33554433 frames in "},
        {"skippable frame", file(test::record_with_crc(r.frames, r.attr, skippable)),
         "x.pack: record 2: coded block damaged (not a zstd frame)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string e = parse_error(k.bytes);
        // rfind with position 0 matches just at the start, so the error has to begin with the
        // message, file name and record number included. The end is left open because some
        // expected messages stop before the details.
        EXPECT_EQ(e.rfind(k.message, 0), 0u) << e;
        EXPECT_EQ(e.find('\n'), std::string::npos);
    }
}

// The committed containers of the fuzz corpus still read: one of version 1,
// and test01_00s packed as version 2 (by the ecgtool before version 3) and
// as version 3, whose records decode to the very blocks version 2 stores.
// Written again, versions 1 and 2 give their own bytes.
TEST(Container, CommittedFixturesReadInEveryVersion) {
    // Copies the corpus file without its first byte. That byte has to be there: begin() + 1 on an
    // empty file would be out of range.
    const auto fixture = [](const char* name) {
        const Bytes b = read_file(std::string(ECGDSP_FUZZ_CORPUS "/ecgtool/") + name);
        return Bytes(b.begin() + 1, b.end()); // after the fuzz target's selector byte
    };
    const Bytes one = fixture("container"), two = fixture("container-v2"), three = fixture("container-v3");
    const Container c1 = parse_container(one.data(), one.size(), "container");
    const Container c2 = parse_container(two.data(), two.size(), "container-v2");
    const Container c3 = parse_container(three.data(), three.size(), "container-v3");
    EXPECT_EQ(c1.version, 1);
    EXPECT_EQ(c2.version, 2);
    EXPECT_EQ(c3.version, 3);
    EXPECT_FALSE(c1.records.empty());
    // Versions 1 and 2 store blocks as they are, so writing the parsed container again must give
    // the same bytes. Version 3 is compared through its decoded records below.
    EXPECT_EQ(serialize_container(c1), one);
    EXPECT_EQ(serialize_container(c2), two);
    EXPECT_EQ(c3.source, "test01_00s");
    ASSERT_EQ(c3.records.size(), c2.records.size());
    for (std::size_t i = 0; i < c2.records.size(); ++i) {
        EXPECT_EQ(c3.records[i].frames, c2.records[i].frames);
        EXPECT_EQ(c3.records[i].packed, c2.records[i].packed);
    }
    // The coded file must be less than a fifth of the stored one.
    EXPECT_LT(three.size() * 5, two.size());
}

// A lossless container of the ecgtool before annotations had their compact
// form there (version 5: each one a text field): a 2-lead record at 250 Hz
// and two annotators with every field. It reads as it did, and the same
// container in the newest lossless version keeps everything in fewer bytes.
TEST(Container, LosslessFixtureWithAnnotationsReadsAndMovesToTheCompactForm) {
    const Bytes file = read_file(ECGDSP_FUZZ_CORPUS "/ecgtool/container-v5-annotated");
    const Bytes old(file.begin() + 1, file.end()); // after the fuzz target's selector byte
    const Container c = parse_container(old.data(), old.size(), "container-v5-annotated");
    EXPECT_EQ(c.version, 5);
    ASSERT_EQ(c.records.size(), 1u);
    // 4000 samples are 2000 frames of 2 interleaved leads, so lead 0 is at 2 * i and lead 1 at 2 *
    // i + 1.
    ASSERT_EQ(c.records[0].samples.size(), 4000u);
    for (std::size_t i = 0; i < 2000; ++i) {
        // The samples follow a formula, so the fixture can be checked without a second file. Lead
        // 0 runs from -200 to 200: i = 11 gives 407 % 401 - 200 = -194. Lead 1 runs from -261 to
        // 261: i = 1 gives 1 - 261 = -260.
        ASSERT_EQ(c.records[0].samples[2 * i], static_cast<std::int16_t>(i * 37 % 401) - 200) << i;
        ASSERT_EQ(c.records[0].samples[2 * i + 1], static_cast<std::int16_t>(i * i % 523) - 261) << i;
    }
    // One expected annotation. The position is a sample number, turned into seconds by dividing by
    // the rate of 250, and annotator is an index into the list of annotator names.
    struct Want {
        double sample;
        int code, subtype, chan, num;
        const char* aux;
        std::uint16_t annotator;
    };
    const Want want[] = {
        {10, 28, 0, 0, 0, "(N", 0},          {70, 1, 0, 0, 0, "", 0},
        {130, 5, 3, 1, 5, "(AFIB", 0},       {1600, 1, 0, 1, 5, "", 0},
        {1700, 22, 0, 1, 5, "comment x", 0}, {1750, 14, 0, 0, 0, "", 0},
        {0, 22, 0, 0, 0, "det -r ann", 1},   {40, 1, 0, 0, 100, "", 1},
        {340, 1, 0, 0, 127, "", 1},          {540, 1, -2, 0, 127, "", 1},
    };
    // Run on the old file and again on the rewritten one, so both are held to the same table. An
    // ASSERT that fails in here ends this lambda and not the test around it.
    const auto expect_wanted = [&](const Container& got) {
        EXPECT_EQ(got.header.annotators, (std::vector<std::string>{"atr", "qrs"}));
        ASSERT_EQ(got.header.annotations.size(), std::size(want));
        for (std::size_t i = 0; i < std::size(want); ++i) {
            SCOPED_TRACE(i);
            const Annotation& a = got.header.annotations[i];
            // The comparison is exact: the reader must arrive at the same double as sample / 250,
            // for example 70 / 250 = 0.28.
            EXPECT_EQ(a.onset, want[i].sample / 250);
            EXPECT_LT(a.duration, 0);
            EXPECT_EQ(a.code, want[i].code);
            EXPECT_EQ(a.subtype, want[i].subtype);
            EXPECT_EQ(a.chan, want[i].chan);
            EXPECT_EQ(a.num, want[i].num);
            EXPECT_EQ(a.text, want[i].aux);
            EXPECT_EQ(a.annotator, want[i].annotator);
        }
    };
    expect_wanted(c);
    Container now = c;
    now.version = exact_container_version();
    // If the newest lossless version were 5, the rewrite would prove nothing about the compact
    // form. The size check at the end asks for more than 80 bytes saved, 8 for each of the ten
    // annotations.
    ASSERT_NE(now.version, 5);
    const Bytes b = serialize_container(now);
    const Container back = parse_container(b.data(), b.size(), "now");
    EXPECT_EQ(back.version, now.version);
    expect_wanted(back);
    EXPECT_EQ(back.records[0].samples, c.records[0].samples);
    // Each text field of version 5 holds the annotator and the mnemonic.
    EXPECT_LT(b.size() + 10 * 8, old.size());
}

TEST(Container, HugeCountsInAShortFileAreRefusedWithoutAllocating) {
    Container c = sample_container();
    // Without records the file is the header alone. Its last 8 bytes are the record count and the
    // header checksum, 4 bytes each.
    c.records.clear();
    Bytes b = serialize_container(c);
    // Claim 2^32 - 1 records, with the header checksum made to match.
    const std::size_t count_at = b.size() - 8;
    for (int i = 0; i < 4; ++i) b[count_at + static_cast<std::size_t>(i)] = 0xFF;
    const std::uint32_t crc = crc32(b.data(), b.size() - 4);
    // Stores the checksum with its lowest byte first, the order the reader expects. Without this
    // step the file would be refused for its checksum and the count would not be looked at.
    for (int i = 0; i < 4; ++i) b[b.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    EXPECT_NE(parse_error(b).find("4294967295 records cannot fit in the 0 bytes after the header"), std::string::npos)
        << parse_error(b);
}

// Annotations alone: no channels and no records, in the versions with an
// annotation section (the default and the lossless one); the others and a
// record without channels are refused on writing and on reading.
TEST(Container, AnnotationsAloneWithoutChannelsOrRecords) {
    Container c = sample_container();
    c.channels.clear();
    c.records.clear();
    c.zero_given = false;
    for (std::uint16_t version : {kContainerVersion, exact_container_version()}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        c.version = version;
        const Bytes b = serialize_container(c);
        const Container back = parse_container(b.data(), b.size(), "x.pack");
        EXPECT_TRUE(back.channels.empty());
        EXPECT_TRUE(back.records.empty());
        EXPECT_EQ(back.frames(), 0u);
        EXPECT_EQ(back.rate, 360);
        EXPECT_EQ(back.source, "100");
        EXPECT_EQ(back.header.base_time, "12:30:05");
        EXPECT_EQ(back.header.base_date, "25/12/2020");
        ASSERT_EQ(back.header.annotations.size(), 2u);
        EXPECT_EQ(back.header.annotations[0].text, "Calibration");
        EXPECT_EQ(back.header.annotations[0].onset, 1.5);
        EXPECT_EQ(back.header.annotations[0].duration, 0.5);
        EXPECT_EQ(back.header.annotations[1].text, "Beat marker test");
        // The same header claiming a record, its checksum made to match.
        Bytes claimed = b;
        // The count sits 8 bytes from the end, lowest byte first, so this turns 0 records into 1.
        claimed[claimed.size() - 8] = 1;
        const std::uint32_t crc = crc32(claimed.data(), claimed.size() - 4);
        for (int i = 0; i < 4; ++i)
            claimed[claimed.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
        // Zero bytes after the header give the claimed record some room, so that the refusal comes
        // from the missing channels and not from a count that cannot fit in 0 bytes.
        claimed.resize(claimed.size() + 16, 0);
        EXPECT_NE(parse_error(claimed).find("x.pack: bad channel counts (0 of"), std::string::npos)
            << parse_error(claimed);
        // The writer refuses the same combination as soon as the header is asked for, before any
        // record is written.
        EXPECT_THROW(container_header_bytes(c, 1), Error);
    }
    c.version = 2; // its annotations are no section of their own
    EXPECT_THROW(serialize_container(c), Error);
}

// Read record by record from a file, the container gives what the whole
// parse gives; a reader stops at the first damaged record.
TEST(Container, ReadRecordByRecordFromAFile) {
    const Container c = sample_container();
    // The header needs the number of records up front, so a caller that writes piece by piece has
    // to know it before the first record. Header and records joined in order must equal what
    // serialize_container gives.
    Bytes b = container_header_bytes(c, static_cast<std::uint32_t>(c.records.size()));
    ContainerRecordWriter writer(c);
    for (const auto& r : c.records) {
        const Bytes rb = writer.bytes(r);
        b.insert(b.end(), rb.begin(), rb.end());
    }
    EXPECT_EQ(b, serialize_container(c));
    test::ScratchDir dir;
    test::put_file(dir / "c.pack", std::string(b.begin(), b.end()));
    const FileSource source(dir / "c.pack");
    ContainerReader reader(source, "c.pack");
    EXPECT_EQ(reader.count(), 3u);
    EXPECT_EQ(reader.header().source, "100");
    // One record object is reused for the whole file, so next() has to replace its fields: the
    // empty attribute of the second record must not keep the text of the first.
    PackedRecord r;
    for (const auto& want : c.records) {
        ASSERT_TRUE(reader.next(r));
        EXPECT_EQ(r.frames, want.frames);
        EXPECT_EQ(r.attr, want.attr);
        EXPECT_EQ(r.packed, want.packed);
    }
    // After the last record next() returns false and does not throw; that is how a reading loop
    // ends.
    EXPECT_FALSE(reader.next(r));
}

} // namespace
} // namespace ecgtool

namespace ecgtool {
namespace {

// A record passed by its sizes is neither read nor checked: damage in its
// stored bytes goes unseen, the records after it read as in a whole read;
// a size beyond the file is refused as next() refuses it.
TEST(Container, RecordsPassedByTheirSizes) {
    for (std::uint16_t version : {std::uint16_t{2}, std::uint16_t{3}}) {
        Container c = sample_container();
        c.version = version;
        Bytes b = serialize_container(c);
        // The length of the header is the offset of the first record. The count passed here must
        // match the file's 3 records.
        const std::size_t header = container_header_bytes(c, 3).size();
        // 12 bytes of sizes and the 12 characters of "IntelFilter " come first, so + 2 hits the
        // third byte of the block.
        b[header + 12 + 12 + 2] ^= 0xFF; // the first record's stored bytes, after its sizes and attribute
        EXPECT_NE(parse_error(b).find("record 1 checksum mismatch"), std::string::npos) << parse_error(b);
        const MemorySource source(b.data(), b.size());
        ContainerReader reader(source, "x.pack");
        std::uint32_t frames = 0;
        ASSERT_TRUE(reader.head(frames));
        EXPECT_EQ(frames, 16u);
        // Each head() is followed by either pass() or body(): the first skips the record, the
        // second reads it. next() does both steps in one call, as the third record shows.
        reader.pass();
        PackedRecord r;
        ASSERT_TRUE(reader.head(frames));
        EXPECT_EQ(frames, 5u);
        reader.body(r);
        EXPECT_EQ(r.packed, c.records[1].packed);
        ASSERT_TRUE(reader.next(r));
        EXPECT_EQ(r.packed, c.records[2].packed);
        // At the end head() returns false, just as next() does.
        EXPECT_FALSE(reader.head(frames));
        // Cut inside the last record: passing it is refused.
        const MemorySource cut(b.data(), b.size() - 3);
        ContainerReader short_reader(cut, "x.pack");
        // The damaged first record is still in this file, and passing it raises no error.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(short_reader.head(frames));
            short_reader.pass();
        }
        // The cut takes 3 bytes off the end, so the sizes of the last record are whole and head()
        // succeeds. The refusal must come from pass(), which has to compare the record's end with
        // the file's.
        ASSERT_TRUE(short_reader.head(frames));
        try {
            short_reader.pass();
            ADD_FAILURE() << "a record beyond the file was passed";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("truncated: file ends inside record 3"), std::string::npos)
                << e.what();
        }
    }
}

} // namespace
} // namespace ecgtool
