// The EDF/BDF cases a user meets, run through the built ecgtool: for each,
// the exit status, the message and the state of every output (a complete
// file that reads back as it should, or no file at all and nothing left
// behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "records/formats/container.hpp"
#include "records/formats/edf.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/wfdb.hpp"
#include "support/files.hpp"
#include "support/pattern_recording.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// Several checks build the recording again and compare it with what was read back, so equal
// arguments must give equal samples. The gain may differ between the two: it sets the scale and
// must not change the sample values.
Recording leads(int rate, std::size_t frames, int channels, double gain = 200) {
    return test::pattern_recording(rate, frames, channels, gain);
}

Recording with_annotations(Recording rec, int count, std::size_t text_bytes) {
    // Onsets divide the length into count equal steps, so the first lies at 0 and the last one
    // step before the end. For 1500 frames at 500 Hz and 9000 annotations the step is a third of a
    // millisecond.
    const double seconds = static_cast<double>(rec.frames()) / rec.rate;
    for (int i = 0; i < count; ++i) {
        // Even ones carry the negative duration that stands for none, odd ones 0.25 s, so both
        // forms are written. The number in front makes each text unique and shows a swapped order:
        // with 3 text bytes, annotation 27 is "27bbb".
        rec.annotations.push_back({seconds * i / count, i % 2 ? 0.25 : -1.0,
                                   std::to_string(i) + std::string(text_bytes, 'a' + static_cast<char>(i % 26))});
    }
    return rec;
}

// An 8-character field of signal 0 in a file of ns signals (annotations
// included).
std::string field0(std::string file, std::size_t ns, std::size_t offset, const std::string& value) {
    std::string v = value;
    // Padding to exactly 8 characters keeps the file's length, so nothing behind the field moves.
    v.resize(8, ' ');
    // After the 256 bytes of the main header, each field is stored for all signals in turn before
    // the next field begins. The offset is therefore the summed width of the earlier fields, taken
    // ns times: for ns 2 and kPhysMin 104 the field starts at 256 + 208 = 464, and signal 1's
    // follows at 472.
    file.replace(256 + ns * offset, 8, v);
    return file;
}
// The widths in front of the physical minimum: label 16, transducer 80, physical dimension 8. The
// maximum follows it directly, at 112.
constexpr std::size_t kPhysMin = 16 + 80 + 8, kPhysMax = kPhysMin + 8;

// A plain EDF file (no annotation signal) of ns signals at rate, one data
// record of one second, all samples 0.
std::string plain_edf(int ns, int rate) {
    std::string h;
    // Header fields have fixed widths: a short value is filled with spaces and a long one is cut,
    // so that later fields stay at their offsets.
    const auto put = [&h](const std::string& v, std::size_t width) {
        std::string f = v.substr(0, width);
        f.resize(width, ' ');
        h += f;
    };
    put("0", 8), put("X", 80), put("X", 80), put("01.01.01", 8), put("00.00.00", 8);
    // The header size counts 256 bytes for the file and 256 for each signal. The 44 reserved
    // characters stay blank, which makes this EDF and not EDF+. These two lines of fields add up
    // to 256 bytes.
    put(std::to_string(256 * (ns + 1)), 8), put("", 44), put("1", 8), put("1", 8), put(std::to_string(ns), 4);
    // The signal fields in file order; their widths add up to the 256 bytes per signal that the
    // header size promises.
    const struct { std::size_t width; std::string value; } fields[] = {
        {16, "S"}, {80, ""}, {8, "uV"}, {8, "-3276.8"}, {8, "3276.7"}, {8, "-32768"}, {8, "32767"}, {80, ""},
        {8, std::to_string(rate)}, {32, ""}};
    for (const auto& f : fields) {
        // Only the label is 16 wide, so the width picks it out to get the signal's number: S0, S1
        // and so on, the names that --leads chooses by.
        for (int i = 0; i < ns; ++i) put(f.width == 16 ? f.value + std::to_string(i) : f.value, f.width);
    }
    // Each sample takes two bytes and the one record lasts a second: 512 signals at 10 Hz give
    // 10240 zero bytes.
    return h + std::string(static_cast<std::size_t>(2 * ns * rate), '\0');
}

// One row of the table: make puts the inputs into an empty directory, ecgtool runs there with
// args, then the status, the message and the outputs are compared.
struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> make; // the inputs
    // Goes through a shell, so a row can chain a second run of the tool with &&. The status is
    // then that of the last command that ran, and both write to the same standard error.
    const char* args;
    int status;
    const char* message; // in standard error ("" for none expected)
    // The outputs: each name and a check of it (an empty check: absent).
    std::vector<std::pair<const char*, std::function<void(const std::string&)>>> outputs;
};

void expect_annotations(const std::string& path, const Recording& want) {
    const Recording back = read_edf(path, "", nullptr);
    // A different count ends the check here, before the loop indexes back.annotations by the
    // wanted size.
    ASSERT_EQ(back.annotations.size(), want.annotations.size()) << path;
    for (std::size_t i = 0; i < want.annotations.size(); ++i) {
        ASSERT_EQ(back.annotations[i].text, want.annotations[i].text) << i;
        // Leaves room for an onset rounded to the nearest 1e-7 s, which is off by at most 0.5e-7
        // s.
        ASSERT_NEAR(back.annotations[i].onset, want.annotations[i].onset, 0.51e-7) << i;
        // Compares only whether a duration is present, not its value.
        ASSERT_EQ(back.annotations[i].duration < 0, want.annotations[i].duration < 0) << i;
    }
}

TEST(EdfCases, EveryCaseIsWrittenFaithfullyOrRefusedWithOneLine) {
    // About 3000 annotations fall in each second, more than 240 kB of text for each second of
    // signal.
    const Recording dense = with_annotations(leads(500, 1500, 2), 9000, 80);
    // The last second is not full: 1234 frames at 500 Hz are 2.468 s, and filling up to 1500 takes
    // the 266 frames of padding that the message below names.
    const Recording ends = with_annotations(leads(500, 1234, 2), 192, 5);
    const std::vector<Case> cases = {
        {"9000 annotations of 80+ bytes over 3 s", [&](const ScratchDir& d) { write_edf(d / "in.edf", dense, EdfType::edf, nullptr); },
         "convert in.edf -o out.edf", 0, "",
         {{"out.edf", [&](const std::string& p) { expect_annotations(p, dense); }}}},
        {"60000 annotations through pack and unpack",
         [&](const ScratchDir& d) { write_edf(d / "in.edf", with_annotations(leads(250, 25000, 2), 60000, 3), EdfType::edf, nullptr); },
         "pack in.edf -o in.pack --quiet && '" ECGTOOL "' unpack in.pack -o out.bdf", 0, "",
         {{"out.bdf", [&](const std::string& p) { EXPECT_EQ(read_edf(p, "", nullptr).annotations.size(), 60000u); }}}},
        {"1234 frames with 192 annotations keep their end", [&](const ScratchDir& d) { write_edf(d / "in.edf", ends, EdfType::edf, nullptr); },
         "convert in.edf -o out.edf", 0, "266 frames of padding",
         {{"out.edf", [&](const std::string& p) {
               // The padding must not come back as signal: the reader has to stop at frame 1234
               // although the data records hold 1500.
               const Recording back = read_edf(p, "", nullptr);
               EXPECT_EQ(back.frames(), 1234u);
               EXPECT_EQ(back.samples, ends.samples);
           }}}},
        {"inverted physical range to WFDB",
         [](const ScratchDir& d) {
             // At 10000 units per mV one unit is 0.1 uV, so the 16-bit range spans -3276.8 to
             // 3276.7 uV, the two values swapped below.
             write_edf(d / "n.edf", leads(100, 300, 1, 10000), EdfType::edf, nullptr);
             std::string f = test::get_file(d / "n.edf");
             // The file has 2 signals, the lead and the annotations. With the limits swapped,
             // value v stands for 0.1 * (-1 - v) uV: -32768 gives 3276.7 and 32767 gives -3276.8.
             // Storing -1 - v with a positive gain keeps the voltages and stays within 16 bits,
             // which plain negation of -32768 would not.
             test::put_file(d / "in.edf", field0(field0(f, 2, kPhysMin, "3276.7"), 2, kPhysMax, "-3276.8"));
         },
         "convert in.edf -o out --format wfdb", 0, "as -1 - value (inverted physical range)",
         {{"out.hea", [](const std::string& p) {
               // read_wfdb takes the record name, so the four characters of ".hea" come off.
               const Recording back = read_wfdb(p.substr(0, p.size() - 4), nullptr);
               EXPECT_GT(back.channels[0].gain, 0);
               EXPECT_EQ(back.frames(), 300u);
           }}}},
        {"inverted physical range through pack and unpack",
         [](const ScratchDir& d) {
             write_edf(d / "n.edf", leads(100, 3000, 1, 10000), EdfType::edf, nullptr);
             std::string f = test::get_file(d / "n.edf");
             // The same swapped limits as above, now carried through a container and back to EDF.
             test::put_file(d / "in.edf", field0(field0(f, 2, kPhysMin, "3276.7"), 2, kPhysMax, "-3276.8"));
         },
         "pack in.edf -o in.pack --quiet && '" ECGTOOL "' unpack in.pack -o out.edf", 0, "",
         {{"out.edf", [](const std::string& p) { EXPECT_EQ(read_edf(p, "", nullptr).frames(), 3000u); }}}},
        {"BDF of physical range +-1e-5 uV",
         [](const ScratchDir& d) {
             write_edf(d / "n.bdf", leads(100, 300, 1), EdfType::bdf, nullptr);
             std::string f = test::get_file(d / "n.bdf");
             // So narrow a range makes the units per mV enormous, and pack must refuse it without
             // leaving out.pack. "-0.00001" just fills the eight characters.
             test::put_file(d / "in.bdf", field0(field0(f, 2, kPhysMin, "-0.00001"), 2, kPhysMax, "0.00001"));
         },
         "pack in.bdf -o out.pack", 1, "ecgtool: in.bdf: signal 'L0': physical range -1e-05 .. 1e-05 uV gives a gain of",
         {{"out.pack", {}}}},
        {"WFDB gain 0.000001/mV to EDF", [](const ScratchDir& d) { write_wfdb(d / "in", leads(100, 250, 2, 1e-6)); },
         "convert in -o out.edf", 0, "",
         {{"out.edf", [](const std::string& p) {
               const Recording back = read_edf(p, "", nullptr);
               // Compared with a recording of the default gain, as only the scale differs. The
               // next case lowers the gain a thousandfold, which makes the physical range a
               // thousand times wider, too wide for its field.
               EXPECT_EQ(back.samples, leads(100, 250, 2).samples);
               EXPECT_EQ(back.channels[0].gain, 1e-6);
           }}}},
        {"WFDB gain 1e-9/mV to EDF", [](const ScratchDir& d) { write_wfdb(d / "in", leads(100, 250, 2, 1e-9)); },
         "convert in -o out.edf", 1,
         "ecgtool: out.edf: channel 'L0': gain 1e-09 units/mV does not fit EDF's eight-character physical range",
         {{"out.edf", {}}}},
        {"EDF at 500 kHz",
         [](const ScratchDir& d) {
             write_edf(d / "n.edf", leads(100, 200, 1), EdfType::edf, nullptr);
             std::string f = test::get_file(d / "n.edf");
             // Bytes 244 to 251 hold the duration of a data record. The 100 samples of a
             // one-second record now last 0.0002 s, which reads as 500000 Hz.
             test::put_file(d / "in.edf", f.replace(244, 8, "0.0002  "));
         },
         "convert in.edf -o out --format wfdb", 1, "ecgtool: in.edf: sampling rate 500000 Hz: must be a whole number",
         {{"out.hea", {}}, {"out.dat", {}}}},
        {"EDF of 512 signals", [](const ScratchDir& d) { test::put_file(d / "in.edf", plain_edf(512, 10)); },
         "convert in.edf -o out --format wfdb", 1,
         "ecgtool: in.edf: 512 signals at 10 Hz; ecgtool takes at most 64 (choose with --leads)",
         {{"out.hea", {}}, {"out.dat", {}}}},
        {"EDF of 512 signals, 3 chosen", [](const ScratchDir& d) { test::put_file(d / "in.edf", plain_edf(512, 10)); },
         "convert in.edf --leads S7,S300,S511 -o out --format wfdb", 0, "",
         {{"out.hea", [](const std::string& p) {
               EXPECT_EQ(read_wfdb(p.substr(0, p.size() - 4), nullptr).channel_count(), 3);
           }}}},
        {"annotation at onset 1e12 s",
         [](const ScratchDir& d) {
             Recording r = leads(100, 200, 1);
             // 1e11 s is the largest onset the writer takes, so the one beyond it has to be
             // patched into the finished file.
             r.annotations = {{1e11, -1, "far"}};
             write_edf(d / "near.edf", r, EdfType::edf, nullptr);
             std::string f = test::get_file(d / "near.edf");
             // The sign and 12 digits are replaced by as many characters, and the 0x14 that ends
             // the onset stays, so the annotation list keeps its layout.
             test::put_file(d / "in.edf", f.replace(f.find("+100000000000\x14"), 13, "+500000000000"));
         },
         "convert in.edf -o out.edf", 1, "ecgtool: out.edf: annotation 1: onset 500000000000 s lies beyond +-100000000000 s",
         {{"out.edf", {}}}},
        {"Recording ends at -0.01 s",
         [](const ScratchDir& d) {
             Recording r = leads(100, 250, 1);
             // An annotation with the text of the end mark, but before the start of the signal. It
             // must not cut the recording: the 250 frames stay and it comes back as an annotation
             // like others.
             r.annotations = {{-0.01, -1, kEdfEndMark}};
             write_edf(d / "in.edf", r, EdfType::edf, nullptr);
         },
         "convert in.edf -o out.edf", 0, "",
         {{"out.edf", [](const std::string& p) {
               const Recording back = read_edf(p, "", nullptr);
               EXPECT_EQ(back.frames(), 250u);
               ASSERT_EQ(back.annotations.size(), 1u);
               EXPECT_NEAR(back.annotations[0].onset, -0.01, 1e-9);
           }}}},
        {"53 channels at 100 kHz", [](const ScratchDir& d) { write_wfdb(d / "in", leads(100000, 150000, 53)); },
         "convert in -o out.edf", 0, "",
         {{"out.edf", [](const std::string& p) { EXPECT_EQ(read_edf(p, "", nullptr).samples, leads(100000, 150000, 53).samples); }}}},
        {"filtered EDF states its filtering", [](const ScratchDir& d) { write_wfdb(d / "in", leads(500, 5000, 2)); },
         "filter in -o out.edf", 0, "start not known, written as EDF+'s unknown start",
         {{"out.edf", [](const std::string& p) {
               const Recording back = read_edf(p, "", nullptr);
               EXPECT_EQ(back.channels[0].prefilter, "HP:0.5Hz LP:40Hz");
               // The recording identification starts at byte 88, after the version (8) and the
               // patient (80). "Startdate X" is how EDF+ writes an unknown start date.
               EXPECT_EQ(test::get_file(p).substr(88, 11), "Startdate X");
           }}}},
        {"non-ASCII identification and invalid UTF-8 annotations",
         [](const ScratchDir& d) {
             Recording r = leads(100, 250, 1);
             // Goes into both inputs, but the message is about the WFDB one: its conversion to
             // out2.edf has to turn the name into ASCII.
             r.comments = {" <patient name>: J\xc3\xb6rg"};
             r.annotations = {{0.5, -1, "ok \xe2\x9c\x93"}};
             write_wfdb(d / "in", r);
             write_edf(d / "in.edf", r, EdfType::edf, nullptr);
             std::string f = test::get_file(d / "in.edf");
             // Three bytes replace the three of the check mark, so the file keeps its length. None
             // of them can occur in UTF-8, and each comes back as one U+FFFD, hence three in the
             // check.
             test::put_file(d / "in.edf", f.replace(f.find("\xe2\x9c\x93"), 3, "\xff\xfe\xfd"));
         },
         "convert in.edf -o out.edf --quiet && '" ECGTOOL "' convert in -o out2.edf", 0,
         "out2.edf: EDF header fields hold ASCII only: written patient name 'J\xc3\xb6rg' as 'Jorg'",
         {{"out.edf", [](const std::string& p) {
               EXPECT_EQ(read_edf(p, "", nullptr).annotations.at(0).text, "ok \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
           }},
          {"out2.edf", [](const std::string& p) { EXPECT_EQ(test::get_file(p).substr(8, 14), "X X X Jorg    "); }}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.make(dir);
        // Listed after make and before the run, so that the inputs do not count as left behind.
        std::vector<std::string> before = dir.files();
        const test::ToolRun r = test::ecgtool(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // An empty message is found at position 0 of any text, so this line tests only the rows
        // that give one.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.status != 0) { // the failure is the last line, after any notes of the reader
            // The search starts before the final newline and so finds the one that ends the line
            // before the last. With a single line there is none, and the message is looked for
            // from the start.
            const std::size_t last = r.err.rfind('\n', r.err.size() - 2);
            EXPECT_NE(r.err.find(c.message, last == std::string::npos ? 0 : last), std::string::npos) << r.err;
        }
        for (const auto& [name, check] : c.outputs) {
            const bool present = test::file_present(dir / name);
            // An empty std::function converts to false, which is how a row says that the output
            // must be absent.
            EXPECT_EQ(present, static_cast<bool>(check)) << name;
            if (present && check) check(dir / name);
            // Added even where the file should be absent, as the check above has already reported
            // it.
            before.push_back(name);
        }
        // Nothing else: no temporary, no partial file.
        for (const auto& f : dir.files()) {
            // in.pack is the step between two chained runs and out.dat the signal file beside
            // out.hea. Rows that must not leave out.dat name it among their outputs.
            const bool known = std::find(before.begin(), before.end(), f) != before.end() || f == "in.pack" ||
                               f == "out.dat";
            EXPECT_TRUE(known) << "left behind: " << f;
        }
    }
}

// A container whose records are not all as long as its first (another
// writer's, or one cut short), annotations crowded at its end: unpack
// opens the EDF+ output for the frames the records hold, so that every
// annotation is written and read back.
TEST(EdfCases, UnpackPlansTheAnnotationSignalForTheFramesTheRecordsHold) {
    ScratchDir dir;
    Container c;
    c.rate = 100;
    c.lp = 40, c.hp = 0.5;
    c.source = "uneven";
    ChannelInfo ch;
    ch.name = "I", ch.gain = 200;
    c.channels.push_back(ch);
    // 10 s, then 40 records of 0.1 s: 14 s in all.
    std::vector<std::uint32_t> lengths{1000};
    // resize keeps the first length and appends 40 of 10 frames: 1000 + 400 = 1400 frames.
    lengths.resize(41, 10);
    for (const std::uint32_t frames : lengths) {
        PackedRecord r;
        r.frames = frames;
        r.packed.assign(4 * frames, 0);
        c.records.push_back(r);
    }
    for (int i = 0; i < 300; ++i) {
        // The 300 onsets run from 13.0 to just under 14 s, the last second of signal. Taking each
        // of the 41 records to be as long as the first would give 410 s, with less than one
        // annotation a second, and too little room would be planned for this one.
        c.header.annotations.push_back({13.0 + i / 300.0, -1.0, "event " + std::to_string(i)});
    }
    const Bytes bytes = serialize_container(c);
    test::put_file(dir / "u.ecgpack", std::string(bytes.begin(), bytes.end()));
    const test::ToolRun r = test::ecgtool(dir, "unpack u.ecgpack -o u.edf");
    ASSERT_EQ(r.status, 0) << r.err;
    InputRequest in;
    in.path = dir / "u.edf";
    const Recording back = read_input(in);
    // 14 s at 100 Hz, whole seconds, so the frames show the summed record lengths.
    EXPECT_EQ(back.frames(), 1400u);
    ASSERT_EQ(back.annotations.size(), 300u);
    for (std::size_t i = 0; i < back.annotations.size(); ++i) {
        EXPECT_EQ(back.annotations[i].text, "event " + std::to_string(i));
        EXPECT_NEAR(back.annotations[i].onset, 13.0 + static_cast<double>(i) / 300.0, 1e-7);
    }
}

} // namespace
} // namespace ecgtool
