// The WFDB reader and writer: record 100 and test01_00s as PhysioNet gives
// them, format 212 bit layout, header forms, malformed headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>

#include "records/base/error.hpp"
#include "records/formats/wfdb.hpp"
#include "support/files.hpp"
#include "support/pattern_recording.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// Format 212 written the way the format defines it: two 12-bit two's
// complement samples in three bytes, the low byte of the first, the high
// nibbles of both (second's in the upper half), the low byte of the second.
std::string encode212(const std::vector<int>& s) {
    std::string out;
    // Samples go in pairs of three bytes. An odd last sample takes two bytes, with the upper half
    // of the second left zero, so three samples make five bytes.
    for (std::size_t i = 0; i < s.size(); i += 2) {
        // The mask keeps the low 12 bits of the two's complement value: -1 becomes 0xFFF and -2048
        // becomes 0x800.
        const unsigned a = static_cast<unsigned>(s[i]) & 0xFFF;
        const unsigned b = i + 1 < s.size() ? static_cast<unsigned>(s[i + 1]) & 0xFFF : 0;
        out += static_cast<char>(a & 0xFF);
        // For the pair 1, -1 the three bytes are 01, F0, FF: the first sample's high nibble is 0
        // and the second's is F.
        out += static_cast<char>(((a >> 8) & 0x0F) | ((b >> 4) & 0xF0));
        if (i + 1 < s.size()) out += static_cast<char>(b & 0xFF);
    }
    return out;
}

// Decodes a record held in memory. The header is parsed under the name t.hea, which the expected
// messages contain. A signal file missing from the map raises std::out_of_range, which the
// handlers for Error here do not expect, so a test must list each file its header makes the reader
// open.
Recording decode_text(const std::string& header, const std::map<std::string, std::string>& files,
                      std::vector<std::string>* warnings = nullptr) {
    const WfdbHeader h = parse_wfdb_header(header, "t.hea");
    return decode_wfdb(h, "t.hea", [&](const std::string& f) {
        const std::string& b = files.at(f);
        return Bytes(b.begin(), b.end());
    }, warnings);
}

// Checks the parser against a real header: values shared by the two signals are compared directly,
// those that differ come from the table.
TEST(Wfdb, Record100HeaderValues) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " ECGDSP_SHARED_DATA;
    const std::string text = test::get_file(ECGDSP_SHARED_DATA "/100.hea");
    const WfdbHeader h = parse_wfdb_header(text, "100.hea");
    EXPECT_EQ(h.record, "100");
    EXPECT_EQ(h.rate, 360);
    EXPECT_EQ(h.frames, 650000);
    // The loop below indexes both signals, so another count has to end the test here.
    ASSERT_EQ(h.signals.size(), 2u);
    const struct { const char* name; int init; int checksum; } want[] = {{"MLII", 995, -22131}, {"V5", 1011, 20052}};
    for (std::size_t i = 0; i < 2; ++i) {
        const WfdbSignal& s = h.signals[i];
        EXPECT_EQ(s.file, "100.dat");
        EXPECT_EQ(s.format, 212);
        EXPECT_EQ(s.info.gain, 200.0);
        EXPECT_EQ(s.info.units, "mV");
        EXPECT_EQ(s.info.adc_resolution, 11);
        EXPECT_EQ(s.info.adc_zero, 1024);
        EXPECT_EQ(s.info.baseline, 1024); // no baseline given: the ADC zero
        EXPECT_EQ(s.info.name, want[i].name);
        EXPECT_EQ(s.init_value, want[i].init);
        EXPECT_EQ(s.checksum, want[i].checksum);
    }
    // The comment before the record line and the two after the signals.
    ASSERT_EQ(h.comments.size(), 3u);
    EXPECT_EQ(h.comments[0], " unnecessary comment");
}

// The first frame is the header's initial values and the 16-bit sums of all
// samples are the header's checksums: every sample decoded right.
TEST(Wfdb, RealRecordsMatchTheirInitialValuesAndChecksums) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " ECGDSP_SHARED_DATA;
    for (const char* name : {"100", "test01_00s"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ECGDSP_SHARED_DATA "/") + name;
        const WfdbHeader h = parse_wfdb_header(test::get_file(path + ".hea"), name);
        std::vector<std::string> warnings;
        const Recording rec = read_wfdb(path, &warnings);
        // The streamed text is evaluated only when the check fails, and then the list has a first
        // element.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_EQ(static_cast<long long>(rec.frames()), h.frames);
        ASSERT_EQ(rec.channel_count(), static_cast<int>(h.signals.size()));
        for (int c = 0; c < rec.channel_count(); ++c) {
            EXPECT_EQ(rec.at(0, c), h.signals[static_cast<std::size_t>(c)].init_value);
            // The sum wraps at 65536 and is then read as a signed 16-bit number, which is how a
            // header can give a checksum such as -22131.
            std::uint16_t sum = 0;
            for (std::size_t k = 0; k < rec.frames(); ++k) sum = static_cast<std::uint16_t>(sum + rec.at(k, c));
            EXPECT_EQ(static_cast<std::int16_t>(sum), h.signals[static_cast<std::size_t>(c)].checksum);
        }
    }
}

// Unpacks the first 16 frames by hand from the file's bytes, independently of the reader and of
// encode212, so that a mistake shared by those two cannot hide.
TEST(Wfdb, Record100FirstFramesFromTheFileBytes) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " ECGDSP_SHARED_DATA;
    const std::string dat = test::get_file(ECGDSP_SHARED_DATA "/100.dat");
    const Recording rec = read_wfdb(ECGDSP_SHARED_DATA "/100", nullptr);
    // Two signals: frame k is the 3-byte group k.
    for (std::size_t k = 0; k < 16; ++k) {
        // The cast to unsigned char matters: a plain char of 0x80 or more may be negative, and its
        // sign bits would spill into the combined value.
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(dat[3 * k + i]); };
        // The middle byte gives its low nibble to the first signal and its high nibble to the
        // second, as bits 8 to 11 of both. The header's initial values 995 (0x3E3) and 1011
        // (0x3F3) therefore come from the bytes E3 33 F3.
        int mlii = b(0) | ((b(1) & 0x0F) << 8), v5 = b(2) | ((b(1) & 0xF0) << 4);
        // Values from 2048 up have the 12-bit sign bit set and stand for negative numbers: 4095 is
        // -1.
        if (mlii >= 2048) mlii -= 4096;
        if (v5 >= 2048) v5 -= 4096;
        EXPECT_EQ(rec.at(k, 0), mlii) << "frame " << k;
        EXPECT_EQ(rec.at(k, 1), v5) << "frame " << k;
    }
}

TEST(Wfdb, Format212SignsAndOddSignalCounts) {
    // Twelve values divide evenly by 1, 2, 3 and 4 signals, so none is dropped. The list holds
    // both ends of the 12-bit range and values next to them.
    const std::vector<int> values = {0, -1, 2047, -2048, 1, -2047, 1024, -1024, 5, 7, -3, 2000};
    for (int nsig : {1, 2, 3, 4}) {
        // With an odd number of signals the three-byte pairs do not line up with the frames: for
        // three signals, signal 0 is the first of a pair in frame 0 and the second of one in frame
        // 1.
        SCOPED_TRACE(nsig);
        const std::size_t frames = values.size() / static_cast<std::size_t>(nsig);
        std::string header = "t " + std::to_string(nsig) + " 100 " + std::to_string(frames) + "\n";
        for (int c = 0; c < nsig; ++c) header += "t.dat 212 200 12 0 0 0 0 s" + std::to_string(c) + "\n";
        const std::vector<int> used(values.begin(), values.begin() + static_cast<long>(frames) * nsig);
        const Recording rec = decode_text(header, {{"t.dat", encode212(used)}});
        ASSERT_EQ(rec.frames(), frames);
        // -2048, the format's invalid value, marks a missing sample.
        for (std::size_t i = 0; i < used.size(); ++i) EXPECT_EQ(rec.samples[i], used[i] == -2048 ? -32768 : used[i]) << i;
    }
}

// One header mixes optional forms: CRLF line ends, blank lines between signal lines, a counter
// frequency with its base, a byte offset, a baseline in brackets, and signal lines that stop
// early. Its signals come from two files.
TEST(Wfdb, HeaderFormsAndSeparateSignalFiles) {
    const std::string header =
        "# leading comment\r\n"
        "\r\n"
        "rec 3 500/1000(0) 2 12:00:00\r\n"
        "a.dat 16+4 100/mV 16 0 10 0 0 ECG lead 1\r\n"
        "\t\n"
        "b.dat 16 200(-5)/uV 12 7\r\n"
        "b.dat 16 0\r\n"
        "# trailing comment\r\n";
    // The format field 16+4 tells the reader to start at byte 4, so the four letters must not turn
    // up as samples.
    const std::string a = "skip" + test::le16({10, -20});
    // b.dat holds two signals, interleaved within the file: 1, 2 belong to frame 0 and 3, 4 to
    // frame 1. Joined with a.dat, frame 0 is 10, 1, 2.
    const std::string b = test::le16({1, 2, 3, 4});
    const Recording rec = decode_text(header, {{"a.dat", a}, {"b.dat", b}});
    EXPECT_EQ(rec.rate, 500);
    ASSERT_EQ(rec.channel_count(), 3);
    EXPECT_EQ(rec.samples, (std::vector<std::int16_t>{10, 1, 2, -20, 3, 4}));
    const ChannelInfo& c0 = rec.channels[0];
    EXPECT_EQ(c0.name, "ECG lead 1");
    EXPECT_EQ(c0.gain, 100.0);
    EXPECT_TRUE(c0.calibrated());
    const ChannelInfo& c1 = rec.channels[1];
    EXPECT_EQ(c1.gain, 200.0);
    // The baseline in brackets and the ADC zero are given separately here and must be kept apart;
    // only without the brackets does the ADC zero serve as baseline.
    EXPECT_EQ(c1.baseline, -5);
    EXPECT_EQ(c1.adc_zero, 7);
    EXPECT_EQ(c1.units, "uV");
    EXPECT_EQ(c1.microvolts_per_unit(), 1.0);
    EXPECT_FALSE(rec.channels[2].calibrated()); // gain 0: not calibrated
    // Comments from before the record line are kept apart from the later ones, so that a writer
    // can put them back in their places.
    EXPECT_EQ(rec.leading_comments, std::vector<std::string>{" leading comment"});
    EXPECT_EQ(rec.comments, std::vector<std::string>{" trailing comment"});
    EXPECT_EQ(rec.counter_frequency, 1000.0);
    // The header gives a base counter of 0 explicitly. The flag tells this apart from a header
    // that gives none, which the value alone could not.
    EXPECT_TRUE(rec.base_counter_given);
    EXPECT_EQ(rec.base_counter, 0.0);
    EXPECT_EQ(rec.base_time, "12:00:00");
    EXPECT_EQ(rec.base_date, "");
}

TEST(Wfdb, LengthFromTheFileWhenTheHeaderOmitsIt) {
    const Recording rec = decode_text("t 2 250\nt.dat 16\nt.dat 16\n", {{"t.dat", test::le16({1, 2, 3, 4, 5})}});
    EXPECT_EQ(rec.rate, 250);
    EXPECT_EQ(rec.frames(), 2u); // the fifth value is no whole frame
}

// A header of no signals is a record of annotations alone: it parses, and
// its samples are refused in one line.
TEST(Wfdb, HeaderOfNoSignalsParsesAndHasNoSamples) {
    const WfdbHeader h = parse_wfdb_header("t 0 128 0 12:00:00\n# scored\n", "t.hea");
    EXPECT_TRUE(h.signals.empty());
    EXPECT_EQ(h.rate, 128);
    EXPECT_EQ(h.base_time, "12:00:00");
    try {
        // The map is empty, so an attempt to open a signal file would end in std::out_of_range and
        // not in the expected Error.
        decode_text("t 0 128\n", {});
        ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "t.hea: record has no signals (annotations only)");
    }
}

TEST(Wfdb, MalformedHeadersNameTheLineAndTheProblem) {
    const struct { const char* text; const char* message; } cases[] = {
        {"", "t.hea: no record line"},
        {"# only a comment\n\n", "no record line"},
        {"t\n", "t.hea: line 1: record line lacks the number of signals"},
        {"t two 360\n", "line 1: bad number of signals 'two'"},
        {"t/2 0 360\na 10\nb 10\n", "record has no signals"},
        {"t 1 0\nt.dat 16\n", "bad sampling frequency"},
        {"t 1 100001\nt.dat 16\n", "sampling frequency 100001 above 100000 Hz"},
        {"t 1 360 -4\nt.dat 16\n", "bad number of samples"},
        {"t/2 1 360\n", "header declares 2 segments but lists 0"},
        {"t/2 1 360\na 10\nt 10\n", "segment t names the record itself"},
        {"t/2 1 360\na 10\nb 0\n", "segment b has no frames"},
        {"t/0 1 360\n", "number of segments 0 out of range"},
        {"t 2 360 10\nt.dat 212\n", "t.hea: header declares 2 signals but describes 1"},
        {"t 1 360/x\nt.dat 16\n", "bad counter frequency in '360/x'"},
        {"t 1 360/10(2\nt.dat 16\n", "bad base counter"},
        {"t 1 360 10 noon\nt.dat 16\n", "line 1: bad base time 'noon'"},
        {"t 1 360 10 12:00:00 2020-12-25\nt.dat 16\n", "bad base date '2020-12-25'"},
        {"t 1 360 10 12:00:00 25/12/2020 x\nt.dat 16\n", "unexpected field 'x'"},
        {"t 1 360\n\nt.dat 9 200\n", "line 3: unsupported signal format 9 (formats 8, 16, 24, 32, 61, 80, 160, 212, 310, 311, 508, 516 and 524 are read)"},
        {"t 1 360\nt.dat 16x0\n", "samples per frame 0 out of range"},
        {"t 1 360\nt.dat 212:-3\n", "skew -3 out of range"},
        {"t 2 360\na.dat 516x2\na.dat 516\n", "signals of FLAC file a.dat differ in samples per frame"},
        {"t 1 360\nt.dat\n", "lacks the format"},
        {"t 1 360\nt.dat 16 abc\n", "bad gain 'abc'"},
        {"t 1 360\nt.dat 16 200(x)/mV\n", "bad baseline 'x'"},
        {"t 1 360\nt.dat 16 200 16 zero\n", "bad ADC zero 'zero'"},
        {"t 1 360\nt.dat 16 200 16 0 0 0 -1\n", "block size -1 out of range"},
        {"t 1 360\n- 16\n", "standard input"},
        {"t 1\x01 360\n", "line 1: not a text line"},
        {"t 3 360\na.dat 16\nb.dat 16\na.dat 16\n", "signals of a.dat are not listed together"},
        {"t 2 360\na.dat 16\na.dat 212\n", "differ in format"},
        {"t 65 360\n", "more than 64 signals"},
    };
    // The loop goes on after a failed case, so one run reports every case that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_wfdb_header(c.text, "t.hea");
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Messages may quote text from the header, yet must stay on a single line.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line";
        }
    }
}

TEST(Wfdb, ShortSignalFilesAndChecksumMismatches) {
    try {
        // Five values in two signals make two whole frames; the fifth is only half of another.
        decode_text("t 2 360 3\nt.dat 16\nt.dat 16\n", {{"t.dat", test::le16({1, 2, 3, 4, 5})}});
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "t.dat: signal file holds 2 frames, t.hea says 3");
    }
    try {
        // Three samples of format 212 take five bytes. Cut to four, the file still holds the full
        // first pair, but only one of the two bytes that the third sample needs.
        decode_text("t 1 360 3\nt.dat 212\n", {{"t.dat", encode212({1, 2, 3}).substr(0, 4)}});
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("holds 2 frames"), std::string::npos) << e.what();
    }
    std::vector<std::string> warnings;
    // The samples 5 and 6 sum to 11 while the header says 12. A wrong checksum gives a warning and
    // the record still decodes; the initial value 5 agrees, so there is just one warning.
    decode_text("t 1 360 2\nt.dat 16 200 16 0 5 12 0 X\n", {{"t.dat", test::le16({5, 6})}}, &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("checksum 11"), std::string::npos) << warnings[0];
}

// The three channels differ in gain, baseline, ADC zero and name, so a value written for the wrong
// signal is noticed on reading back.
TEST(Wfdb, WrittenRecordsReadBackWithTheirHeaderValues) {
    ScratchDir dir;
    Recording rec;
    rec.rate = 360;
    rec.comments = {" a comment"};
    for (int c = 0; c < 3; ++c) {
        ChannelInfo ch;
        ch.name = "lead " + std::to_string(c);
        // The gains are 200.5, 401 and 0: one with a fraction, one whole, and one that marks an
        // uncalibrated signal.
        ch.gain = c == 2 ? 0.0 : 200.5 * (c + 1);
        ch.baseline = -7 + c, ch.adc_zero = 1024 * c;
        ch.units = c == 1 ? "uV" : "mV";
        rec.channels.push_back(ch);
    }
    for (int k = 0; k < 300; ++k) {
        // The values run over the 16-bit range, starting at -32768 for frame 0 of the first
        // channel; the remainder keeps the cast from overflowing.
        for (int c = 0; c < 3; ++c) rec.samples.push_back(static_cast<std::int16_t>((k * 977 + c * 31337) % 65536 - 32768));
    }
    write_wfdb(dir / "out.hea", rec);
    EXPECT_EQ(dir.files().size(), 2u); // out.hea and out.dat, no temporary files
    std::vector<std::string> warnings;
    // The record was written with the .hea ending and is read without it; both forms name the same
    // record.
    const Recording back = read_wfdb(dir / "out", &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(back.name, "out");
    EXPECT_EQ(back.rate, rec.rate);
    EXPECT_EQ(back.samples, rec.samples);
    ASSERT_EQ(back.channel_count(), 3);
    for (int c = 0; c < 3; ++c) {
        const ChannelInfo &a = rec.channels[static_cast<std::size_t>(c)], &b = back.channels[static_cast<std::size_t>(c)];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.gain, a.gain);
        EXPECT_EQ(b.baseline, a.baseline);
        EXPECT_EQ(b.adc_zero, a.adc_zero);
        EXPECT_EQ(b.units, a.units);
    }
    EXPECT_EQ(back.comments, rec.comments);
    // A hyphen is not accepted in a record name. The refusal must leave no new file behind, hence
    // the count again.
    EXPECT_THROW(write_wfdb(dir / "bad-name", rec), Error);
    EXPECT_EQ(dir.files().size(), 2u);
}

// Every header field the reader keeps, compared between two headers.
void expect_same_header_fields(const WfdbHeader& a, const WfdbHeader& b) {
    // The first argument is the expected header, the second the one under test. Record and file
    // names are not compared, since a copy may be written under another name.
    EXPECT_EQ(b.rate, a.rate);
    EXPECT_EQ(b.counter_frequency, a.counter_frequency);
    EXPECT_EQ(b.base_counter_given, a.base_counter_given);
    EXPECT_EQ(b.base_counter, a.base_counter);
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.base_time, a.base_time);
    EXPECT_EQ(b.base_date, a.base_date);
    EXPECT_EQ(b.comments, a.comments);
    EXPECT_EQ(b.comment_places, a.comment_places);
    // A failed ASSERT leaves only this helper; the calling test carries on after it. It also keeps
    // the loop from indexing signals that b does not have.
    ASSERT_EQ(b.signals.size(), a.signals.size());
    for (std::size_t i = 0; i < a.signals.size(); ++i) {
        const WfdbSignal &x = a.signals[i], &y = b.signals[i];
        SCOPED_TRACE(x.info.name);
        EXPECT_EQ(y.format, x.format);
        EXPECT_EQ(y.info.gain, x.info.gain);
        EXPECT_EQ(y.info.baseline, x.info.baseline);
        EXPECT_EQ(y.info.units, x.info.units);
        EXPECT_EQ(y.info.adc_resolution, x.info.adc_resolution);
        EXPECT_EQ(y.info.adc_zero, x.info.adc_zero);
        EXPECT_EQ(y.init_value, x.init_value);
        EXPECT_EQ(y.checksum, x.checksum);
        EXPECT_EQ(y.info.block_size, x.info.block_size);
        EXPECT_EQ(y.info.name, x.info.name);
    }
}

// The path needs its .hea ending, as the file is read directly and not through read_wfdb.
WfdbHeader header_of(const std::string& path) {
    return parse_wfdb_header(test::get_file(path), path);
}

// A header with every field the format has, comments between its lines,
// and a signal line beyond the declared count.
TEST(Wfdb, HeadersReadBackWithEveryField) {
    ScratchDir dir;
    const std::string header =
        "# before the record line\n"
        "src 2 500/1000(25) 3 12:30:05 25/12/2020\n"
        "# before the first signal\n"
        "src.dat 16 100(3)/mV 11 1024 7 14 512 ECG I\n"
        "# before the second\n"
        "src.dat 16 200/uV 12 0 -2 5 0 ECG II\n"
        "src.dat 16 1 16 0 0 0 0 extra\n"
        "# patient line\n";
    test::put_file(dir / "src.hea", header);
    // The samples agree with the header so that no second warning arises: the first signal is 7,
    // 8, -1 (initial value 7, sum 14) and the second -2, 3, 4 (initial value -2, sum 5).
    test::put_file(dir / "src.dat", test::le16({7, -2, 8, 3, -1, 4}));
    std::vector<std::string> warnings;
    const Recording rec = read_wfdb(dir / "src", &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], dir / "src.hea: 1 signal line beyond the 2 declared ignored");
    // The values are small enough for 12 bits, so the same record can be written in both formats.
    for (int format : {16, 212}) {
        SCOPED_TRACE(format);
        const std::string out = dir / ("out" + std::to_string(format));
        write_wfdb(out, rec, format);
        WfdbHeader want = parse_wfdb_header(header, "src.hea");
        // The format is the one field meant to change in the copy. The rest of the expected header
        // comes from the original text, with the ignored third signal line already left out.
        for (auto& sig : want.signals) sig.format = format;
        expect_same_header_fields(want, header_of(out + ".hea"));
        std::vector<std::string> again;
        EXPECT_EQ(read_wfdb(out, &again).samples, rec.samples);
        EXPECT_TRUE(again.empty()) << again[0];
    }
}

// Reads a real record and writes it again in its own format. The data file must then match byte
// for byte, which also covers the packing of the pairs, and the header must match field by field.
TEST(Wfdb, Record100KeepsItsHeaderAndItsFormat) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " ECGDSP_SHARED_DATA;
    ScratchDir dir;
    const Recording rec = read_wfdb(ECGDSP_SHARED_DATA "/100", nullptr);
    EXPECT_EQ(rec.leading_comments, std::vector<std::string>{" unnecessary comment"});
    EXPECT_EQ(rec.comments, (std::vector<std::string>{" 69 M 1085 1629 x1", " Aldomet, Inderal"}));
    write_wfdb(dir / "100", rec, 212);
    expect_same_header_fields(header_of(ECGDSP_SHARED_DATA "/100.hea"), header_of(dir / "100.hea"));
    EXPECT_EQ(test::get_file(dir / "100.dat"), test::get_file(ECGDSP_SHARED_DATA "/100.dat"));
}

TEST(Wfdb, Format212RefusesSamplesBeyondTwelveBits) {
    ScratchDir dir;
    Recording rec;
    rec.rate = 100;
    rec.channels.resize(1);
    rec.channels[0].name = "X";
    // -32768 is the missing-sample value in memory and is stored as -2048; 2047 and -2047 are the
    // largest values that format 212 can hold as real samples.
    rec.samples = {-32768, 2047, -2047};
    write_wfdb(dir / "ok", rec, 212);
    EXPECT_EQ(test::get_file(dir / "ok.dat").size(), 5u); // an odd last sample takes two bytes
    EXPECT_EQ(read_wfdb(dir / "ok", nullptr).samples, rec.samples);
    // A real -2048 would read back as a missing sample, so the writer has to refuse it although it
    // fits into 12 bits. The message names the signal and the frame.
    rec.samples[2] = -2048;
    try {
        write_wfdb(dir / "big", rec, 212);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), dir / "big.dat: format 212 holds 12-bit samples (-2047 to 2047; -2048 marks "
                                               "a missing one); signal 0 has -2048 at frame 2 (use format 16)");
    }
    EXPECT_EQ(dir.files().size(), 2u); // nothing of the refused record
}

// First the header itself is missing, then the signal file that an existing header names. The
// message has to give the path of the file that could not be opened, not just the name the caller
// passed.
TEST(Wfdb, MissingFilesNameThePath) {
    ScratchDir dir;
    try {
        read_wfdb(dir / "none", nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), dir / "none.hea: cannot open: No such file or directory");
    }
    test::put_file(dir / "r.hea", "r 1 360 10\nr.dat 16\n");
    try {
        read_wfdb(dir / "r.hea", nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), dir / "r.dat: cannot open: No such file or directory");
    }
}

// A signal file far longer than the header's frames (a sparse 10 GB file, a
// device) is read only as far as those frames, in bounded reads.
class HugeFile : public SignalFiles {
public:
    // Claims 10 GiB for whatever name is asked; no such data exists, so a reader that trusted the
    // size would ask for far too much.
    std::uint64_t size(const std::string&) override { return 10ULL << 30; }
    std::size_t read(const std::string&, std::uint64_t offset, void* out, std::size_t n) override {
        // The request is recorded before it is answered, so the tests can see where and how much
        // the reader asked for.
        reads.push_back({offset, n});
        // Fills the whole request and returns n, so the reader never meets a short read or an end
        // of file here.
        std::fill_n(static_cast<std::uint8_t*>(out), n, 0x11);
        return n;
    }
    // Offset and length of the reads, in the order they were made; empty when nothing was read.
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
};

TEST(Wfdb, SignalFileReadOnlyAsFarAsTheHeadersFrames) {
    HugeFile files;
    // The signals start at byte 6 of the file. Two signals of 100 frames are 200 samples, and at
    // three bytes a pair that is 300 bytes.
    const Recording rec = decode_wfdb(parse_wfdb_header("r 2 250 100\nr.dat 212+6\nr.dat 212+6\n", "r.hea"),
                                      "r.hea", files, nullptr);
    EXPECT_EQ(rec.frames(), 100u);
    ASSERT_EQ(files.reads.size(), 1u);
    EXPECT_EQ(files.reads[0], (std::pair<std::uint64_t, std::size_t>{6, 300})); // 200 samples of 12 bits
    // Without a length the file's size sets it: far too long, refused unread.
    HugeFile unbounded;
    // In format 16 with one signal, 10 GiB would mean over five thousand million frames. The
    // refusal has to come from the size alone, before a read.
    EXPECT_THROW(decode_wfdb(parse_wfdb_header("r 1 250\nr.dat 16\n", "r.hea"), "r.hea", unbounded, nullptr), Error);
    EXPECT_TRUE(unbounded.reads.empty());
    // Odd sample counts of format 212 and reads in several pieces agree with
    // one whole-file decode.
    std::vector<int> v;
    // The remainder gives -2047 to 2047, so the missing-sample code -2048 does not occur and the
    // values compare directly. The odd count makes the last sample end in two bytes: 75000 pairs
    // and one sample take 225002 bytes.
    for (int i = 0; i < 150001; ++i) v.push_back((i * 37) % 4095 - 2047);
    const Recording long212 = decode_text("r 1 250 150001\nr.dat 212\n", {{"r.dat", encode212(v)}});
    ASSERT_EQ(long212.samples.size(), v.size());
    // The step is odd, so the samples checked alternate between the first and the second of a
    // pair. The last one is compared separately below, as the steps need not land on it.
    for (std::size_t i = 0; i < v.size(); i += 7919) EXPECT_EQ(long212.samples[i], v[i]) << i;
    EXPECT_EQ(long212.samples.back(), v.back());
}

// Read frame by frame in pieces that start anywhere in a format-212 pair,
// a record gives what the whole read gives, checksums included.
TEST(Wfdb, ReaderInPiecesGivesTheWholeRecord) {
    ScratchDir dir;
    Recording rec;
    rec.rate = 250;
    rec.channels.resize(3);
    for (int k = 0; k < 1001; ++k) {
        // The values stay within -2047 to 2047, so the one recording can be written in format 212
        // as well as in 16.
        for (int c = 0; c < 3; ++c) rec.samples.push_back(static_cast<std::int16_t>((k * 37 + c * 911) % 4095 - 2047));
    }
    for (int format : {212, 16}) {
        SCOPED_TRACE(format);
        // (A file read in this process is never written again by it: one name per format.)
        const std::string name = dir / ("p" + std::to_string(format));
        write_wfdb(name, rec, format);
        WfdbReader reader(name);
        // The length is known as soon as the reader is open, before the first frame is read.
        ASSERT_EQ(reader.frames(), 1001u);
        EXPECT_EQ(reader.header().channel_count(), 3);
        // The reader's header is a Recording without samples; these come only through read.
        EXPECT_TRUE(reader.header().samples.empty());
        // Seven frames of three channels are 21 samples, an odd number. The second piece therefore
        // starts at sample 21, the second half of a format-212 pair, and the third at sample 42,
        // the first half of one.
        std::vector<std::int16_t> all, piece(7 * 3);
        // read counts in frames while the buffer counts in samples, hence n * 3. A return of 0
        // ends the loop; 1001 frames are 143 full pieces of 7.
        for (std::size_t n; (n = reader.read(piece.data(), 7)) > 0;) all.insert(all.end(), piece.begin(), piece.begin() + n * 3);
        EXPECT_EQ(all, rec.samples);
        EXPECT_TRUE(reader.warnings().empty());
    }
    // A damaged sample: the checksum warning once every frame was read.
    std::string dat = test::get_file(dir / "p16.dat");
    // Byte 10 is the low byte of sample 5, which is frame 1 of the third channel. Flipping its
    // lowest bit changes that channel's sum by one and leaves the other two alone, so one warning
    // is due.
    dat[10] ^= 1;
    test::put_file(dir / "p16.dat", dat);
    WfdbReader damaged(dir / "p16");
    std::vector<std::int16_t> buf(1001 * 3);
    EXPECT_EQ(damaged.read(buf.data(), 1001), 1001u);
    EXPECT_EQ(damaged.warnings().size(), 1u);
}

// Names, units and comments holding line breaks or NUL (a container can
// carry any bytes) are written as one line each; the record reads back.
TEST(Wfdb, ControlCharactersNeverBreakTheHeader) {
    ScratchDir dir;
    Recording rec;
    rec.rate = 250;
    ChannelInfo ch;
    // The length is given because the text holds a NUL, at which a plain C string would end.
    ch.name = std::string("lead\nII\0x", 9);
    ch.units = "m V\r";
    ch.gain = 200;
    rec.channels = {ch, ch};
    // Empty units would leave nothing after the slash in the signal line; the expected text below
    // shows an underscore in their place.
    rec.channels[1].units = "";
    rec.comments = {" from a\nb.pack"};
    rec.samples = {1, 2, 3, 4};
    write_wfdb(dir / "c", rec);
    const std::string text = test::get_file(dir / "c.hea");
    // Blanks separate the fields of a signal line, so in units a blank or control character
    // becomes an underscore. The description is the last field and may hold blanks, so there a
    // control character becomes a blank. The checksums are 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(text, "c 2 250 2\nc.dat 16 200(0)/m_V_ 16 0 1 4 0 lead II x\nc.dat 16 200(0)/_ 16 0 2 6 0 lead II x\n"
                    "# from a b.pack\n");
    const Recording back = read_wfdb(dir / "c", nullptr);
    EXPECT_EQ(back.samples, rec.samples);
    EXPECT_EQ(back.channels[0].name, "lead II x");
    EXPECT_EQ(back.channels[0].units, "m_V_");
}

// What a header line cannot hold as it is: the record reads back with the
// new text, and one note names each field with its old text (control
// characters escaped) and its new one.
TEST(Wfdb, EveryTextChangedForTheHeaderIsNotedWithItsOldAndNewText) {
    // These helpers each fetch the one text a case is about. They capture nothing, which lets them
    // convert to the plain function pointer in the table.
    const auto name = [](const Recording& r) { return r.channels[1].name; };
    const auto units = [](const Recording& r) { return r.channels[1].units; };
    const auto comment = [](const Recording& r) { return r.comments.at(0); };
    // Time and date are joined by a blank, so a record that lost both reads as a single blank. On
    // the record line the date follows the time, so a date goes too when its time is missing or
    // cannot be written.
    const auto start = [](const Recording& r) { return r.base_time + " " + r.base_date; };
    // set changes a fresh recording, read picks the text from the record read back, and written is
    // what it should be. changed holds the end of the expected note, with control characters as \x
    // and two hex digits.
    const struct {
        const char* name;
        std::function<void(Recording&)> set;
        std::string (*read)(const Recording&);
        std::string written;
        std::string changed; // "" = no note
    } cases[] = {
        {"plain", [](Recording& r) { r.channels[1].name = "V5 (chest)"; }, name, "V5 (chest)", ""},
        {"description not ASCII", [](Recording& r) { r.channels[1].name = "W\xc3\xa4rme"; }, name, "W\xc3\xa4rme", ""},
        {"description with a line break", [](Recording& r) { r.channels[1].name = "V5\nx\ty"; }, name, "V5 x y",
         "description of signal 2 'V5\\x0ax\\x09y' as 'V5 x y'"},
        {"description with blanks at its ends", [](Recording& r) { r.channels[1].name = " V5\r"; }, name, "V5",
         "description of signal 2 ' V5\\x0d' as 'V5'"},
        {"description of blanks only", [](Recording& r) { r.channels[1].name = " \n"; }, name, "",
         "description of signal 2 ' \\x0a' as ''"},
        {"units with a blank", [](Recording& r) { r.channels[1].units = "m V"; }, units, "m_V",
         "units of signal 2 'm V' as 'm_V'"},
        {"comment with a NUL", [](Recording& r) { r.comments = {std::string(" a\0b", 4)}; }, comment, " a b",
         "comment 1 ' a\\x00b' as ' a b'"},
        {"comment with blanks at its end", [](Recording& r) { r.comments = {" kept  \t"}; }, comment, " kept",
         "comment 1 ' kept  \\x09' as ' kept'"},
        {"base time and date", [](Recording& r) { r.base_time = "10:00:00.250", r.base_date = "02/03/2024"; }, start,
         "10:00:00.250 02/03/2024", ""},
        {"base time not a time", [](Recording& r) { r.base_time = "10 h", r.base_date = "02/03/2024"; }, start, " ",
         "base time '10 h' as '', base date '02/03/2024' as ''"},
        {"base date not a date", [](Recording& r) { r.base_time = "10:00", r.base_date = "2.3.2024"; }, start,
         "10:00 ", "base date '2.3.2024' as ''"},
        {"a date without a time", [](Recording& r) { r.base_date = "02/03/2024"; }, start, " ",
         "base date '02/03/2024' as ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Recording rec = test::pattern_recording(250, 100, 2);
        c.set(rec);
        std::vector<std::string> notes;
        OutputSet out;
        // The writer needs the number of channels at once, but names, units, comments and start
        // time only at finish. The samples therefore go out first, and finish also fills the
        // notes.
        WfdbWriter writer(out, dir / "t", rec.channel_count());
        writer.write(rec.samples.data(), rec.samples.size());
        writer.finish(rec, &notes);
        // The files are read back only after the commit, which puts the output set in place under
        // its names.
        out.commit();
        const Recording back = read_wfdb(dir / "t", nullptr);
        EXPECT_EQ(back.samples, rec.samples);
        EXPECT_EQ(c.read(back), c.written);
        if (c.changed.empty()) {
            EXPECT_TRUE(notes.empty()) << ::testing::PrintToString(notes);
        } else {
            // One note covers the whole header: when both time and date are dropped, they stand in
            // the same note, separated by a comma.
            ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
            EXPECT_EQ(notes[0], dir / "t.hea" + ": " + kWfdbHeaderTextRule + ": written " + c.changed);
        }
    }
}

// Damaged headers either parse or fail with Error, never anything else, and
// what parses decodes against a short signal file without reading past it.
TEST(Wfdb, MutatedHeadersFailOnlyWithClearErrors) {
    // The starting header is valid and rich in optional parts: comments, a counter, byte offsets,
    // a baseline, two signal files and two formats. Small changes thus reach many branches of the
    // parser.
    const std::string base =
        "# c\nrec 3 360/10(2) 5 10:00:00\nrec.dat 212+1 200(1024)/mV 11 1024 995 -22131 0 MLII\n"
        "rec.dat 212+1 200 11 1024 1011 20052 0 V5\nother.dat 16 100/uV 16 0 0 0 0 ECG 1\n\n# tail\n";
    // Mostly characters that mean something in a header, so that a change often gives a line that
    // is nearly right and not one refused at its first character.
    const std::string alphabet = " \t\n\r#/()+x:0123456789-.e212";
    std::uint32_t seed = 12345;
    // A simple generator with a fixed start, so a failing text comes back on every run. The
    // unsigned arithmetic wraps at 32 bits by definition.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int parsed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = base;
        for (int m = 0, n = 1 + static_cast<int>(next() % 4); m < n; ++m) {
            // The remainder needs a text that is not empty. At most four changes remove at most 8
            // characters each, 32 in all, and the base is much longer than that.
            const std::size_t at = next() % text.size();
            const char c = alphabet[next() % alphabet.size()];
            switch (next() % 3) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
                // erase stops at the end of the text by itself, so a count that reaches past it
                // does no harm.
                default: text.erase(at, 1 + next() % 8); break;
            }
        }
        try {
            const WfdbHeader h = parse_wfdb_header(text, "m.hea");
            ++parsed;
            // Whatever name the changed header asks for, the file is seven bytes long, less than
            // most of the parsed headers call for.
            decode_wfdb(h, "m.hea", [](const std::string&) { return Bytes(7, 0x5A); }, nullptr);
        } catch (const Error&) {
        }
    }
    EXPECT_GT(parsed, 100); // the mutations leave many headers valid
}

// What ecgtool's reader would refuse is not written: one line, no file.
TEST(Wfdb, TheWriterRefusesWhatTheReaderWouldRefuse) {
    // Each recording breaks one limit: a rate above 100000 Hz, 65 channels where 64 can be read,
    // and a gain above 1000000000. The other values stay valid, so the message can only be about
    // that limit.
    const struct {
        const char* name;
        Recording rec;
        const char* problem;
    } cases[] = {
        {"rate", test::pattern_recording(200000, 10, 1), ": sampling rate 200000 Hz must be a whole number in 1 .. 100000 Hz"},
        {"channels", test::pattern_recording(100, 10, 65), ": 65 channels; ecgtool reads 1 .. 64"},
        {"gain", test::pattern_recording(100, 10, 2, 2e9), ": gain 2000000000 of 'L0' must lie in 0 .. 1000000000"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        try {
            write_wfdb(dir / "out", c.rec);
            ADD_FAILURE() << c.name << ": written";
        } catch (const Error& e) {
            // rfind with position 0 tests whether the message starts with the path and the
            // problem; text after them is allowed.
            EXPECT_EQ(std::string(e.what()).rfind(dir / "out" + c.problem, 0), 0u) << e.what();
        }
        EXPECT_TRUE(dir.files().empty()) << c.name;
    }
}

} // namespace
} // namespace ecgtool
