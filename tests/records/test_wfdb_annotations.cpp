// WFDB annotation files: record 100's reference labels and QRS detector
// output as PhysioNet gives them, every escape of the MIT format from bytes
// built by hand, the AHA format, and malformed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/wfdb_annotations.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// One MIT word: code in the top 6 bits, value in the low 10.
std::string word(int code, unsigned value) {
    const unsigned w = (static_cast<unsigned>(code) << 10) | (value & 0x3FF);
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}
// A SKIP of `interval` samples: the word, then the high and low halves.
std::string skip(std::int32_t interval) {
    const auto v = static_cast<std::uint32_t>(interval);
    return word(59, 0) + std::string{static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24),
                                     static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
const std::string kEnd(2, '\0');

std::vector<Annotation> parse(const std::string& bytes, double rate = 360.0) {
    return parse_annotation_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), rate, 0, "t.atr");
}

std::map<std::string, std::size_t> counts(const std::vector<Annotation>& v) {
    std::map<std::string, std::size_t> m;
    for (const auto& a : v) ++m[annotation_mnemonic(a.code)];
    return m;
}

TEST(WfdbAnnotations, Record100ReferenceLabels) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " ECGDSP_SHARED_DATA;
    const std::string bytes = test::get_file(ECGDSP_SHARED_DATA "/100.atr");
    const std::vector<Annotation> v = parse(bytes);
    // The MIT-BIH Arrhythmia Database's directory of record 100: 2239 normal
    // beats, 33 atrial premature beats, 1 PVC; one rhythm, normal sinus,
    // from the start.
    const std::map<std::string, std::size_t> want = {{"N", 2239}, {"A", 33}, {"V", 1}, {"+", 1}};
    EXPECT_EQ(counts(v), want);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(annotation_mnemonic(v[0].code), "+");
    EXPECT_EQ(v[0].text, "(N");
    EXPECT_EQ(annotation_sample(v[0], 360), 18);
    // The record lasts 650000 samples; the labels lie within it, in order.
    for (std::size_t i = 1; i < v.size(); ++i) ASSERT_LE(v[i - 1].onset, v[i].onset);
    EXPECT_LT(annotation_sample(v.back(), 360), 650000);
}

TEST(WfdbAnnotations, RecordFilesWrittenBackByteForByte) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " ECGDSP_SHARED_DATA;
    for (const char* name : {"100.atr", "100.qrs"}) {
        const std::string bytes = test::get_file(std::string(ECGDSP_SHARED_DATA "/") + name);
        const std::vector<Annotation> v = parse(bytes);
        std::vector<std::string> notes;
        const Bytes out = mit_annotation_bytes(v, 0, 360, name, &notes);
        EXPECT_EQ(std::string(out.begin(), out.end()), bytes) << name;
        EXPECT_TRUE(notes.empty()) << name;
    }
}

TEST(WfdbAnnotations, EscapesFromHandBuiltBytes) {
    // N at 5 with subtype 3, chan 2, num -1, aux "abc" (odd: padded);
    // V 100000 samples later; '"' with an even aux "ab\0" kept to "ab".
    const std::string file = word(1, 5) + word(61, 3) + word(62, 2) + word(60, 0x3FF) + word(63, 3) + "abc" +
                             std::string(1, '\0') + skip(100000) + word(5, 0) + word(22, 7) + word(63, 2) + "ab" +
                             word(62, 0) + kEnd;
    const std::vector<Annotation> v = parse(file);
    ASSERT_EQ(v.size(), 3u);
    struct Want {
        long long sample;
        const char* mnemonic;
        int subtype, chan, num;
        const char* text;
    };
    const Want want[] = {{5, "N", 3, 2, -1, "abc"}, {100005, "V", 0, 2, -1, ""}, {100012, "\"", 0, 0, -1, "ab"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(annotation_sample(v[i], 360), want[i].sample);
        EXPECT_EQ(annotation_mnemonic(v[i].code), want[i].mnemonic);
        EXPECT_EQ(v[i].subtype, want[i].subtype);
        EXPECT_EQ(v[i].chan, want[i].chan);
        EXPECT_EQ(v[i].num, want[i].num);
        EXPECT_EQ(v[i].text, want[i].text);
    }
}

TEST(WfdbAnnotations, WrittenAndReadBackKeepEveryField) {
    std::vector<Annotation> in;
    const struct {
        long long sample;
        int code, subtype, chan, num;
        std::string text;
    } cases[] = {
        {0, 28, 0, 0, 0, "(AFIB"},                                // at sample 0, an odd text
        {1023, 1, -2, 0, 0, ""},                                  // the longest plain interval, a negative subtype
        {1024 + 1023, 5, 0, 3, 0, ""},                            // one beyond: a SKIP; a channel
        {5000000000LL, 22, 0, 3, 7, "ab"},                        // beyond 2^32 samples: two SKIPs; a number
        {5000000000LL, 14, 1, 255, -128, std::string("x\0y", 3)}, // same sample; a zero byte inside the text
    };
    for (const auto& c : cases) {
        Annotation a;
        a.onset = sample_onset(c.sample, 250);
        a.code = static_cast<std::uint8_t>(c.code), a.subtype = static_cast<std::int8_t>(c.subtype);
        a.chan = static_cast<std::uint8_t>(c.chan), a.num = static_cast<std::int8_t>(c.num), a.text = c.text;
        in.push_back(a);
    }
    const Bytes b = mit_annotation_bytes(in, 0, 250, "t.atr", nullptr);
    const std::vector<Annotation> out = parse(std::string(b.begin(), b.end()), 250);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(annotation_sample(out[i], 250), cases[i].sample);
        EXPECT_EQ(out[i].code, in[i].code);
        EXPECT_EQ(out[i].subtype, in[i].subtype);
        EXPECT_EQ(out[i].chan, in[i].chan);
        EXPECT_EQ(out[i].num, in[i].num);
        EXPECT_EQ(out[i].text, in[i].text);
    }
}

TEST(WfdbAnnotations, WhatTheFormatCannotHoldIsOneNoteEach) {
    std::vector<Annotation> in(5);
    in[0].onset = 1.0, in[0].duration = 0.5, in[0].code = 1;                // a duration
    in[1].onset = 1.0 + 0.3 / 360, in[1].code = 1;                          // between samples
    in[2].onset = -1.0, in[2].code = 1;                                     // before the start
    in[3].onset = 2.0, in[3].code = 0;                                      // code 0
    in[4].onset = 3.0, in[4].code = 22, in[4].text = std::string(300, 'x'); // a long text
    std::vector<std::string> notes;
    const Bytes b = mit_annotation_bytes(in, 0, 360, "t.atr", &notes);
    ASSERT_EQ(notes.size(), 5u);
    for (const char* what :
         {"durations are not kept", "nearest sample", "before the record's start", "code 0", "cut to that length"}) {
        EXPECT_NE((notes[0] + notes[1] + notes[2] + notes[3] + notes[4]).find(what), std::string::npos) << what;
    }
    const std::vector<Annotation> out = parse(std::string(b.begin(), b.end()));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].text, std::string(kMaxAuxBytes, 'x'));
    Annotation bad;
    bad.code = 60;
    EXPECT_THROW(mit_annotation_bytes({bad}, 0, 360, "t.atr", nullptr), Error);
}

TEST(WfdbAnnotations, MalformedFilesAreOneLine) {
    const struct {
        std::string bytes;
        const char* says;
    } cases[] = {
        {word(1, 5) + word(59, 0) + "\x01\x00", "inside a SKIP"},
        {word(1, 5) + word(63, 40) + "abc" + kEnd, "auxiliary text of 40 bytes"},
        {word(1, 5) + "\x01", "odd number of bytes"},
        {word(1, 5) + word(1, 5), "before its end mark"},
        {word(61, 2) + word(1, 5) + kEnd, "SUB before any annotation"},
        {word(63, 2) + "ab" + kEnd, "AUX before any annotation"},
        {skip(-10) + word(1, 0) + kEnd, "outside the record"},
        {"", "before its end mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        try {
            parse(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("t.atr: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos);
        }
    }
}

TEST(WfdbAnnotations, BillionAnnotationsClaimedStayBounded) {
    // Only words the file holds become annotations: a file of 2 MB of
    // words claims no more than a million, however its values read.
    std::string file;
    for (int i = 0; i < 1000000; ++i) file += word(1, 1);
    file += kEnd;
    EXPECT_EQ(parse(file).size(), 1000000u);
    // An interval of 2^31 - 1, repeated, overflows no counter.
    std::string far;
    for (int i = 0; i < 600; ++i) far += skip(0x7FFFFFFF);
    EXPECT_THROW(parse(far + word(1, 0) + kEnd), Error);
}

// An AHA record: unused byte, AHA code, time, serial, MIT subtype and code,
// six bytes of text.
std::string aha(char code, std::int32_t time, int mit_code, int subtype, const std::string& text) {
    const auto v = static_cast<std::uint32_t>(time);
    std::string r{'\0',
                  code,
                  static_cast<char>((v >> 16) & 0xFF),
                  static_cast<char>(v >> 24),
                  static_cast<char>(v & 0xFF),
                  static_cast<char>((v >> 8) & 0xFF),
                  '\x01',
                  '\0',
                  static_cast<char>(subtype),
                  static_cast<char>(mit_code)};
    r += (text + std::string(6, '\0')).substr(0, 6);
    return r;
}

TEST(WfdbAnnotations, AhaFilesOfWfdbProgramsRead) {
    const std::vector<Annotation> v =
        parse(aha('N', 100, 1, 0, "") + aha('O', 70000, 28, 0, "(VT") + aha('V', 70500, 0, 0, ""));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(annotation_mnemonic(v[0].code), "N");
    EXPECT_EQ(annotation_sample(v[1], 360), 70000);
    EXPECT_EQ(annotation_mnemonic(v[1].code), "+");
    EXPECT_EQ(v[1].text, "(VT");
    EXPECT_EQ(annotation_mnemonic(v[2].code), "V"); // no MIT code: the AHA code's
    // The AHA tapes' files (no MIT codes, times in ms of a test period) are
    // refused in one line.
    try {
        parse(aha('N', 100, 0, 0, "") + aha('V', 900, 0, 0, ""));
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("AHA tapes"), std::string::npos) << e.what();
    }
}

TEST(WfdbAnnotations, MnemonicsOfTheStandardTable) {
    const struct {
        int code;
        const char* mnemonic;
    } table[] = {{1, "N"},  {2, "L"},     {3, "R"},     {4, "a"},    {5, "V"},  {6, "F"},  {7, "J"},  {8, "A"},
                 {9, "S"},  {10, "E"},    {11, "j"},    {12, "/"},   {13, "Q"}, {14, "~"}, {16, "|"}, {18, "s"},
                 {19, "T"}, {20, "*"},    {21, "D"},    {22, "\""},  {23, "="}, {24, "p"}, {25, "B"}, {26, "^"},
                 {27, "t"}, {28, "+"},    {29, "u"},    {30, "?"},   {31, "!"}, {32, "["}, {33, "]"}, {34, "e"},
                 {35, "n"}, {36, "@"},    {37, "x"},    {38, "f"},   {39, "("}, {40, ")"}, {41, "r"}, {42, "`"},
                 {43, "'"}, {15, "[15]"}, {49, "[49]"}, {58, "[58]"}};
    for (const auto& t : table) {
        EXPECT_EQ(annotation_mnemonic(t.code), t.mnemonic);
        EXPECT_EQ(annotation_code_of(t.mnemonic), t.code) << t.mnemonic;
    }
    for (const char* no : {"", "NN", "[59]", "[1]", "[x]", "[]"}) EXPECT_EQ(annotation_code_of(no), -1) << no;
    EXPECT_TRUE(annotation_is_beat(1));
    EXPECT_FALSE(annotation_is_beat(28));
}

TEST(WfdbAnnotations, AnnotatorsFoundBesideTheRecord) {
    ScratchDir dir;
    for (const char* f : {"r.hea", "r.dat", "r.atr", "r.qrs", "r.edf", "r.bad-name", "other.atr", "r.d0"}) {
        test::put_file(dir / f, word(1, 1) + kEnd);
    }
    // Packed files are none, whatever their names.
    for (const char* f : {"r.pack", "r.keep"}) test::put_file(dir / f, std::string("ECGPACK\x1a\x09\0", 10));
    EXPECT_EQ(find_annotators(dir / "r", {"r.dat", "r.d0"}), (std::vector<std::string>{"atr", "qrs"}));
    test::put_file(dir / "r.qrs", "x"); // not an annotation file: left out with a note
    RecordingHeader h;
    std::vector<std::string> notes;
    read_annotators(h, dir / "r", 360, 10, {"r.dat", "r.d0"}, "", &notes);
    EXPECT_EQ(h.annotators, std::vector<std::string>{"atr"});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("r.qrs"), std::string::npos) << notes[0];
    // Named: an unreadable one is an error.
    RecordingHeader named;
    EXPECT_THROW(read_annotators(named, dir / "r", 360, 10, {}, "atr,qrs", nullptr), Error);
    EXPECT_THROW(read_annotators(named, dir / "r", 360, 10, {}, "a.b", nullptr), UsageError);
}

TEST(WfdbAnnotations, AnnotationsAfterTheRecordAreKeptWithANote) {
    ScratchDir dir;
    test::put_file(dir / "r.atr", word(1, 5) + word(1, 20) + kEnd);
    RecordingHeader h;
    std::vector<std::string> notes;
    read_annotators(h, dir / "r", 360, 10, {}, "atr", &notes);
    EXPECT_EQ(h.annotations.size(), 2u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("1 annotation after the record's end"), std::string::npos) << notes[0];
}

// A multi-segment record: each segment's annotation files are read too,
// moved by the segment's first frame and joined by annotator to the
// record's own, in time order.
TEST(WfdbAnnotations, SegmentsAnnotationFilesMovedByTheirOffsets) {
    ScratchDir dir;
    test::put_file(dir / "m.hea", "m/4 1 100 150\ns1 50\n~ 20\ns2 30\ns3 50\n");
    for (const auto& [name, frames] : {std::pair<const char*, int>{"s1", 50}, {"s2", 30}, {"s3", 50}}) {
        test::put_file(dir / (std::string(name) + ".hea"), std::string(name) + " 1 100 " + std::to_string(frames) +
                                                               "\n" + name + ".dat 16 200 16 0 0 0 0 I\n");
        test::put_file(dir / (std::string(name) + ".dat"), std::string(static_cast<std::size_t>(frames) * 2, '\0'));
    }
    test::put_file(dir / "m.atr", word(28, 0) + word(63, 2) + "(N" + word(22, 120) + word(63, 3) + "top" + '\0' + kEnd);
    test::put_file(dir / "s1.atr", word(1, 10) + word(1, 30) + kEnd);
    test::put_file(dir / "s2.atr", word(5, 5) + word(61, 2) + word(60, 3) + kEnd);
    test::put_file(dir / "s3.qrs", word(1, 1) + kEnd);
    test::put_file(dir / "s3.atr", word(1, 0) + kEnd); // at the record's frame 100, as s2's 5th is 75
    InputRequest request;
    request.path = dir / "m";
    const Recording rec = read_input(request);
    EXPECT_EQ(rec.frames(), 150u);
    EXPECT_EQ(rec.annotators, (std::vector<std::string>{"atr", "qrs"}));
    struct Want {
        long long sample;
        int code, subtype, num;
        const char* aux;
        std::uint16_t annotator;
    };
    const Want want[] = {
        {0, 28, 0, 0, "(N", 0}, {10, 1, 0, 0, "", 0},      {40, 1, 0, 0, "", 0},  {75, 5, 2, 3, "", 0},
        {100, 1, 0, 0, "", 0},  {120, 22, 0, 0, "top", 0}, {101, 1, 0, 0, "", 1},
    };
    ASSERT_EQ(rec.annotations.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const Annotation& a = rec.annotations[i];
        EXPECT_EQ(annotation_sample(a, 100), want[i].sample);
        EXPECT_EQ(a.code, want[i].code);
        EXPECT_EQ(a.subtype, want[i].subtype);
        EXPECT_EQ(a.num, want[i].num);
        EXPECT_EQ(a.text, want[i].aux);
        EXPECT_EQ(a.annotator, want[i].annotator);
    }
    // Named: where a part has it; one that no part has is an error.
    request.annotators = "qrs";
    const Recording qrs = read_input(request);
    ASSERT_EQ(qrs.annotations.size(), 1u);
    EXPECT_EQ(annotation_sample(qrs.annotations[0], 100), 101);
    request.annotators = "qrs,xyz";
    EXPECT_THROW(read_input(request), Error);
    request.annotators = "none";
    EXPECT_TRUE(read_input(request).annotations.empty());
}

// A record whose signals have several samples per frame: a standard
// annotation file counts frames (the header's frequency), whichever leads
// are read and at whatever rate they are sampled; a frequency that is not
// a whole number counts as written.
TEST(WfdbAnnotations, TimesCountTheRecordsFramesWhateverTheLeadsRate) {
    ScratchDir dir;
    const struct {
        const char* frequency;
        const char* leads;
        double seconds_per_frame;
        double lead_rate;
    } cases[] = {
        {"100", "", 0.01, 200},      // the leads of 2 samples a frame: the first signal's
        {"100", "slow", 0.01, 100},  // the signal of one sample a frame
        {"62.5", "", 0.016, 125},    // a frequency that is not whole
        {"62.5", "slow", 0.016, 62.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frequency) + " " + c.leads);
        test::put_file(dir / "mf.hea", std::string("mf 2 ") + c.frequency +
                                           " 40\nmf.dat 16x2 200 16 0 0 0 0 fast\nmf.dat 16 200 16 0 0 0 0 slow\n");
        test::put_file(dir / "mf.dat", std::string(40 * 3 * 2, '\0'));
        test::put_file(dir / "mf.atr", word(1, 10) + word(5, 25) + kEnd); // frames 10 and 35
        InputRequest request;
        request.path = dir / "mf";
        request.leads = c.leads;
        const Recording rec = read_input(request);
        EXPECT_DOUBLE_EQ(frames_per_second(rec), c.lead_rate);
        ASSERT_EQ(rec.annotations.size(), 2u);
        EXPECT_DOUBLE_EQ(rec.annotations[0].onset, 10 * c.seconds_per_frame);
        EXPECT_DOUBLE_EQ(rec.annotations[1].onset, 35 * c.seconds_per_frame);
    }
}

// The NOTE at time 0 that opens a file written at a higher time resolution
// (WFDB's high-resolution mode): the file's times count at its frequency,
// and it is not an annotation of the file. Other leading notes stay.
TEST(WfdbAnnotations, TimeResolutionHeaderGivesTheFilesTimeBase) {
    const auto note = [](const std::string& text) {
        std::string aux = word(63, static_cast<unsigned>(text.size())) + text;
        if (text.size() & 1) aux += '\0';
        return word(22, 0) + aux;
    };
    const std::string resolution = note(std::string(kTimeResolution) + "1000");
    const struct {
        std::string bytes;
        std::vector<double> onsets; // of the annotations read
        std::size_t notes;          // of them, leading NOTEs kept
    } cases[] = {
        {resolution + word(1, 500) + word(5, 1000) + kEnd, {0.5, 1.5}, 0},
        // After other comments of the header; the comment stays.
        {note("## a comment") + resolution + word(1, 250) + kEnd, {0.0, 0.25}, 1},
        // A NOTE of another subtype, or after a beat at 0, ends the header.
        {word(1, 0) + resolution + word(1, 360) + kEnd, {0.0, 0.0, 1.0}, 1},
        // Words but no number: a comment; times count the record's frames.
        {note(std::string(kTimeResolution) + "high") + word(1, 360) + kEnd, {0.0, 1.0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onsets.size());
        const std::vector<Annotation> v = parse(c.bytes);
        ASSERT_EQ(v.size(), c.onsets.size());
        std::size_t notes = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_DOUBLE_EQ(v[i].onset, c.onsets[i]) << i;
            notes += v[i].code == annotation_code::kNote ? 1 : 0;
        }
        EXPECT_EQ(notes, c.notes);
    }
    // A resolution that is no frequency is refused in one line.
    for (const char* bad : {"0", "-250", "1e12"}) {
        try {
            parse(note(std::string(kTimeResolution) + bad) + word(1, 5) + kEnd);
            ADD_FAILURE() << bad << " accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("time resolution of " + std::string(bad)), std::string::npos)
                << e.what();
        }
    }
}

// Read from a high-resolution file beside a multi-frequency record,
// converted to a record of the leads' rate: a standard file (no header)
// whose times count the new record's frames, at the same onsets.
TEST(WfdbAnnotations, HighResolutionFileWrittenBackAsAStandardOne) {
    ScratchDir dir;
    test::put_file(dir / "hr.hea", "hr 1 100 50\nhr.dat 16x4 200 16 0 0 0 0 I\n");
    test::put_file(dir / "hr.dat", std::string(50 * 4 * 2, '\0'));
    const std::string text = std::string(kTimeResolution) + "400";
    test::put_file(dir / "hr.atr", word(22, 0) + word(63, static_cast<unsigned>(text.size())) + text +
                                       std::string(text.size() & 1, '\0') + word(1, 3) + word(1, 4) + kEnd);
    InputRequest request;
    request.path = dir / "hr";
    Recording rec = read_input(request);
    ASSERT_EQ(rec.annotations.size(), 2u);
    EXPECT_DOUBLE_EQ(rec.annotations[0].onset, 3 / 400.0); // between the record's frames
    EXPECT_EQ(annotation_sample(rec.annotations[1], frames_per_second(rec)), 7);
    {
        OutputSet out;
        add_recording(out, dir / "out", rec, OutputChoice{});
        out.commit();
    }
    EXPECT_NE(test::get_file(dir / "out.hea").find("out 1 400 200\n"), std::string::npos);
    const std::string written = test::get_file(dir / "out.atr");
    EXPECT_EQ(written, word(1, 3) + word(1, 4) + kEnd);
    // A NOTE that would read as such a header is not written.
    Annotation header;
    header.text = text;
    rec.annotations.insert(rec.annotations.begin(), header);
    std::vector<std::string> notes;
    const Bytes b = mit_annotation_bytes(rec.annotations, 0, 400, "t.atr", &notes);
    EXPECT_EQ(std::string(b.begin(), b.end()), written);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("time base"), std::string::npos) << notes[0];
}

} // namespace
} // namespace ecgtool
