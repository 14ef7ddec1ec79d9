// EDF+ and BDF+ through EDFlib: the EDF+ file of another writer against its
// WFDB original, round trips through ecgtool's writer, an independent
// reader's physical values (BioSig's save2gdf), and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "records/base/error.hpp"
#include "records/formats/edf.hpp"
#include "records/formats/wfdb.hpp"
#include "support/files.hpp"
#include "support/pattern_recording.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// String literals placed side by side are joined by the compiler, so ECGDSP_SHARED_DATA has to be
// a literal defined by the build.
const char* const kEdf = ECGDSP_SHARED_DATA "/test01_00s.edf";

// Tests that need the sample file skip themselves when this is false. It asks for the data folder
// first and then for the file, since the folder may be there without it.
bool have_edf_sample() {
    struct stat st {};
    return test::shared_data_present() && ::stat(kEdf, &st) == 0;
}

// True if any line holds the part anywhere within it, so tests can look for the telling piece of a
// note without fixing its whole wording.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines) {
        if (l.find(part) != std::string::npos) return true;
    }
    return false;
}

// Three leads of 2.5 s at 200 Hz (not whole seconds: the writer pads), with
// a time, identification comments and annotations.
Recording small_recording() {
    Recording rec;
    rec.name = "small";
    rec.rate = 200;
    rec.base_time = "08:15:30";
    rec.base_date = "01/02/2021";
    // The first two lines have the form of a named field and have a place in the EDF+ header. The
    // third has none and is reported as not written.
    rec.comments = {" <patient code>: P-17", " <sex>: F", " a free comment"};
    // A negative duration means that none is given.
    rec.annotations = {{0.25, 0.5, "Start"}, {1.75, -1.0, "Ectopic beat"}};
    // The leads differ in unit, gain and baseline, and the last label is longer than the 16
    // characters an EDF label holds.
    const struct { const char* name; double gain; int baseline; const char* units; } leads[] = {
        {"I", 200.0, 1024, "mV"}, {"II", 0.25, -3, "uV"}, {"A very long lead label", 1000.0, 0, "mV"}};
    for (const auto& l : leads) {
        ChannelInfo ch;
        ch.name = l.name, ch.gain = l.gain, ch.baseline = l.baseline, ch.units = l.units;
        rec.channels.push_back(ch);
    }
    // 500 frames spread over the whole 16-bit range, the lowest value included: frame 0 gives
    // -32768, 7735 and -17298 for the three leads. The arithmetic is unsigned, so taking away
    // 32768 may wrap around, and the cast to 16 bits brings back the negative value.
    for (int k = 0; k < 500; ++k) {
        for (int c = 0; c < 3; ++c) rec.samples.push_back(static_cast<std::int16_t>((k * 2654435761u + c * 40503u) % 65536 - 32768));
    }
    return rec;
}

TEST(Edf, AnotherWritersFileHoldsTheWfdbRecordsSamples) {
    if (!have_edf_sample()) GTEST_SKIP() << "no " << kEdf;
    std::vector<std::string> notes;
    // An empty lead list takes the leads that share one rate. The slower signal is left out and a
    // note says so.
    const Recording edf = read_edf(kEdf, "", &notes);
    const Recording wfdb = read_wfdb(ECGDSP_SHARED_DATA "/test01_00s", nullptr);
    EXPECT_EQ(edf.name, "test01_00s");
    EXPECT_EQ(edf.rate, 500);
    ASSERT_EQ(edf.channel_count(), 4);
    EXPECT_EQ(edf.samples, wfdb.samples);
    for (const auto& ch : edf.channels) {
        // The file gives its range in uV, but the reader reports units per mV and keeps the
        // digital values as they are, which is why the samples can equal those of the WFDB record.
        EXPECT_EQ(ch.gain, 100.0) << ch.name;
        EXPECT_EQ(ch.units, "mV");
        EXPECT_EQ(ch.baseline, 0);
    }
    EXPECT_EQ(edf.channels[3].name, "ECG 4");
    EXPECT_TRUE(contains(notes, "signal 'Resp' (25 Hz) skipped")) << ::testing::PrintToString(notes);
    EXPECT_TRUE(contains(notes, "ECG 1, ECG 2, ECG 3, ECG 4: digital values kept, 100 units/mV (uV in the file)"))
        << ::testing::PrintToString(notes);
    ASSERT_EQ(edf.annotations.size(), 2u);
    EXPECT_EQ(edf.annotations[0].text, "Calibration");
    EXPECT_DOUBLE_EQ(edf.annotations[0].onset, 1.5);
    EXPECT_DOUBLE_EQ(edf.annotations[0].duration, 0.5);
    EXPECT_EQ(edf.annotations[1].text, "Beat marker test");
    EXPECT_DOUBLE_EQ(edf.annotations[1].onset, 4.2);
    EXPECT_LT(edf.annotations[1].duration, 0);
    EXPECT_EQ(edf.base_time, "12:30:05");
    EXPECT_EQ(edf.base_date, "25/12/2020");
    EXPECT_TRUE(contains(edf.comments, " <patient code>: X-0001"));
    EXPECT_TRUE(contains(edf.comments, " <equipment>: synthetic test"));
}

TEST(Edf, LeadsAreChosenByLabelOrIndexAndShareOneRate) {
    if (!have_edf_sample()) GTEST_SKIP() << "no " << kEdf;
    const Recording wfdb = read_wfdb(ECGDSP_SHARED_DATA "/test01_00s", nullptr);
    // The list mixes a label and an index counted from 0. The result follows the order of the list
    // and not that of the file: ECG 3 comes first, then signal 0, which is ECG 1. The samples are
    // therefore compared with WFDB channels 2 and 0.
    const Recording two = read_edf(kEdf, "ECG 3,0", nullptr);
    ASSERT_EQ(two.channel_count(), 2);
    EXPECT_EQ(two.channels[0].name, "ECG 3");
    EXPECT_EQ(two.channels[1].name, "ECG 1");
    for (std::size_t k = 0; k < 4000; k += 397) {
        EXPECT_EQ(two.at(k, 0), wfdb.at(k, 2));
        EXPECT_EQ(two.at(k, 1), wfdb.at(k, 0));
    }
    // Chosen on its own, the slow signal is read at its own rate: 200 frames at 25 Hz, or 8 s.
    const Recording resp = read_edf(kEdf, "Resp", nullptr);
    EXPECT_EQ(resp.rate, 25);
    EXPECT_EQ(resp.frames(), 200u);
    EXPECT_EQ(resp.channels[0].units, "mV");
    EXPECT_DOUBLE_EQ(resp.channels[0].gain, 1.0); // 4095 units over 4.095 V
    // The first lead chosen sets the rate and a later one at another rate is refused. The whole
    // message is compared, so a change in its wording has to be made here too.
    try {
        read_edf(kEdf, "ECG 1,Resp", nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(kEdf) + ": lead 'Resp' is sampled at 25 Hz, the first chosen lead at 500 Hz");
    }
    EXPECT_THROW(read_edf(kEdf, "V7", nullptr), Error);
}

TEST(Edf, WrittenFilesReadBackSampleExact) {
    ScratchDir dir;
    const Recording rec = small_recording();
    // The same recording goes through both formats, with 16 bits a sample in EDF and 24 in BDF,
    // and must come back the same from each.
    for (EdfType type : {EdfType::edf, EdfType::bdf}) {
        const std::string path = dir / (type == EdfType::edf ? "small.edf" : "small.bdf");
        std::vector<std::string> notes;
        write_edf(path, rec, type, &notes);
        // At 200 Hz, 500 frames fill two records of 1 s and half of a third. The third is filled
        // up with 600 - 500 = 100 frames, and the equal samples below show that the reader cuts
        // them off again.
        EXPECT_TRUE(contains(notes, "100 frames of padding")) << ::testing::PrintToString(notes);
        EXPECT_TRUE(contains(notes, "label of signal 3 'A very long lead label' cut to 16 characters: 'A very long lead'"));
        EXPECT_TRUE(contains(notes, "1 header comment line not written"));
        const Recording back = read_edf(path, "", nullptr);
        EXPECT_EQ(back.rate, 200);
        EXPECT_EQ(back.samples, rec.samples);
        ASSERT_EQ(back.channel_count(), 3);
        for (int c = 0; c < 3; ++c) {
            const ChannelInfo &a = rec.channels[static_cast<std::size_t>(c)], &b = back.channels[static_cast<std::size_t>(c)];
            EXPECT_EQ(b.name, a.name.substr(0, 16));
            EXPECT_EQ(b.baseline, a.baseline) << b.name;
            const double want = a.gain * 1000.0 / a.microvolts_per_unit(); // units per mV
            // The header holds the physical range as text of 8 characters, so the gain comes back
            // rounded, and the comparison allows one part in a million.
            EXPECT_NEAR(b.gain, want, want * 1e-6) << b.name;
            EXPECT_EQ(b.units, "mV");
        }
        ASSERT_EQ(back.annotations.size(), 2u);
        EXPECT_EQ(back.annotations[1].text, "Ectopic beat");
        EXPECT_DOUBLE_EQ(back.annotations[0].onset, 0.25);
        EXPECT_DOUBLE_EQ(back.annotations[0].duration, 0.5);
        EXPECT_EQ(back.base_time, "08:15:30");
        EXPECT_EQ(back.base_date, "01/02/2021");
        EXPECT_TRUE(contains(back.comments, " <patient code>: P-17"));
        // The F of the source comes back as a word, since the file stores the field in its own
        // form and the reader writes the comment anew.
        EXPECT_TRUE(contains(back.comments, " <sex>: Female"));
    }
    EXPECT_EQ(dir.files().size(), 2u); // no temporary files left
}

// A recording of annotations alone: written as one data record of
// duration 0 and read back as a recording of no channels, its rate the
// coarsest power of ten on whose frames every onset falls.
TEST(Edf, AnnotationsOnlyFilesWrittenAndRead) {
    // Each case pairs onsets with the rate expected for them. For 33.43 s, 10 Hz would give frame
    // 334.3, so the rate becomes 100 Hz, where it is frame 3343. One third falls on no frame at
    // any of these rates and ends at 10000, the finest.
    const struct {
        std::vector<double> onsets;
        int rate;
    } cases[] = {
        {{0, 30, 60}, 1},  {{0, 1.5}, 10},     {{33.43, 60}, 100},
        {{0.0001}, 10000}, {{1.0 / 3}, 10000}, // on no frame: the finest
    };
    for (const auto& c : cases) {
        for (EdfType type : {EdfType::edf, EdfType::bdf}) {
            SCOPED_TRACE(::testing::PrintToString(c.onsets));
            ScratchDir dir; // a file once read is not written again by the same process
            Recording rec;
            rec.name = "only";
            rec.base_time = "23:59:30.250", rec.base_date = "01/01/2001";
            for (double t : c.onsets) rec.annotations.push_back({t, 30.0, "Sleep stage W"});
            rec.annotations.front().duration = -1; // none
            const std::string path = dir / (type == EdfType::edf ? "only.edf" : "only.bdf");
            write_edf(path, rec, type, nullptr);
            const Recording back = read_edf(path, "", nullptr);
            EXPECT_TRUE(back.annotations_only());
            EXPECT_EQ(back.frames(), 0u);
            EXPECT_EQ(back.rate, c.rate);
            EXPECT_EQ(back.base_time, "23:59:30.250");
            ASSERT_EQ(back.annotations.size(), c.onsets.size());
            for (std::size_t i = 0; i < c.onsets.size(); ++i) {
                // The onset is stored as decimal text, which cannot hold one third exactly, hence
                // the small tolerance. The durations of 30 and -1 must come back exactly.
                EXPECT_NEAR(back.annotations[i].onset, c.onsets[i], 1e-7);
                EXPECT_EQ(back.annotations[i].duration, rec.annotations[i].duration);
                EXPECT_EQ(back.annotations[i].text, "Sleep stage W");
            }
            // A lead cannot be chosen from it.
            EXPECT_THROW(read_edf(path, "0", nullptr), Error);
        }
    }
}

TEST(Edf, RecordOfTheDataFolderRoundTrips) {
    if (!test::shared_data_present()) GTEST_SKIP() << "no " ECGDSP_SHARED_DATA;
    ScratchDir dir;
    // 650000 frames at 360 Hz are 1805 full seconds and 200 frames more, so 160 frames of padding
    // complete the last second.
    const Recording rec = read_wfdb(ECGDSP_SHARED_DATA "/100", nullptr);
    std::vector<std::string> notes;
    write_edf(dir / "100.edf", rec, EdfType::edf, &notes);
    EXPECT_TRUE(contains(notes, "start not known")); // record 100 gives no base time
    const Recording back = read_edf(dir / "100.edf", "", nullptr);
    EXPECT_EQ(back.frames(), 650000u); // 360 Hz: the last second padded, then cut again
    EXPECT_EQ(back.samples, rec.samples);
    EXPECT_EQ(back.channels[0].gain, 200.0);
    EXPECT_EQ(back.channels[0].baseline, 1024);
    EXPECT_EQ(back.channels[0].adc_zero, 1024); // the zero level of the filters
    EXPECT_TRUE(back.annotations.empty());
    EXPECT_TRUE(back.base_time.empty()); // the anonymous start reads as not known
    EXPECT_TRUE(back.base_date.empty());
}

// Reads a CSV that save2gdf writes: a header line, then one line of physical
// values per frame.
std::vector<std::vector<double>> read_csv(const std::string& path, std::string* header) {
    // The first line goes to header, which must not be null, and the others become rows of
    // numbers. strtod gives 0 for text that is no number, so a malformed field shows up as a wrong
    // value in the caller's comparison and not as an error here.
    std::istringstream in(test::get_file(path));
    std::string line;
    std::getline(in, *header);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream fields(line);
        std::string f;
        while (std::getline(fields, f, ',')) row.push_back(std::strtod(f.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

TEST(Edf, AnIndependentReaderFindsTheSamePhysicalValues) {
    // The shell looks for the tool and returns 0 if it is found. Without it the test is skipped,
    // as the tool is not part of this program.
    if (std::system("command -v save2gdf >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "BioSig's save2gdf is not installed (biosig-tools)";
    }
    ScratchDir dir;
    const Recording rec = small_recording();
    write_edf(dir / "small.edf", rec, EdfType::edf, nullptr);
    // The / that joins the folder and a name binds tighter than +, so the paths are built first.
    // They are put into the command without quotes, so the scratch folder's path must not contain
    // blanks.
    const std::string cmd = "save2gdf -CSV " + dir / "small.edf" + " " + dir / "small.csv" + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string header;
    const auto rows = read_csv(dir / "small.csv", &header);
    // The columns are in uV whatever the unit of the source lead, and the third label is the one
    // cut to 16 characters.
    EXPECT_EQ(header, "\"I [uV]\",\"II [uV]\",\"A very long lead [uV]\"");
    ASSERT_GE(rows.size(), rec.frames()); // the padded last record may follow
    for (std::size_t k = 0; k < rec.frames(); ++k) {
        ASSERT_EQ(rows[k].size(), 3u) << "frame " << k;
        for (int c = 0; c < 3; ++c) {
            const ChannelInfo& ch = rec.channels[static_cast<std::size_t>(c)];
            const double uv = (rec.at(k, c) - ch.baseline) / ch.gain * ch.microvolts_per_unit();
            // save2gdf prints about eight significant digits.
            ASSERT_NEAR(rows[k][static_cast<std::size_t>(c)], uv, 1e-6 * std::fabs(uv) + 1e-3)
                << "frame " << k << " lead " << ch.name;
        }
    }
}

// Data records keep to the 61,440 bytes EDF recommends: shorter records
// where a second is larger, a note where no exact duration keeps to it.
// EDFlib and BioSig's save2gdf read every file back sample for sample.
TEST(Edf, DataRecordsKeepToTheSizeEdfRecommends) {
    // Here a missing tool just leaves out the last part of each case; the header and the round
    // trip are still checked.
    const bool biosig = std::system("command -v save2gdf >/dev/null 2>&1") == 0;
    // For 8 signals at 10 kHz a second takes 8 * 10000 * 2 = 160,000 bytes. Half a second is still
    // 80,000, so the record is 0.25 s with 40,000. In BDF, at 3 bytes a sample, 0.25 s gives
    // 60,000 and leaves little room for the annotations under the limit of 61,440.
    const struct {
        const char* name;
        int rate, channels;
        EdfType type;
        std::size_t frames;
        const char* duration; // of a data record, as the header gives it
        const char* note;     // "" = none about the record size
    } cases[] = {
        {"2 x 500 Hz: one second", 500, 2, EdfType::edf, 1250, "1", ""},
        {"8 x 10 kHz", 10000, 8, EdfType::edf, 12345, "0.25", ""},
        {"8 x 10 kHz, 24-bit BDF", 10000, 8, EdfType::bdf, 12345, "0.25", ""},
        {"64 x 100 kHz BDF", 100000, 64, EdfType::bdf, 1000, "0.0025", ""},
        {"12 x 3 kHz", 3000, 12, EdfType::edf, 7000, "0.5", ""},
        {"1 x 99991 Hz: no shorter exact duration", 99991, 1, EdfType::edf, 150000, "1",
         ": data records of 1 s, 200014 bytes each, more than the 61440 EDF recommends: at 99991 Hz no shorter record "
         "holds a whole number of frames in a duration exact to the microsecond"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Recording rec = test::pattern_recording(c.rate, c.frames, c.channels);
        rec.base_time = "10:00:00", rec.base_date = "02/03/2024";
        // The name ends in .edf for the BDF cases too, and read_edf is given just the path, so the
        // format has to be told from the content.
        const std::string path = dir / "r.edf";
        std::vector<std::string> notes;
        write_edf(path, rec, c.type, &notes);
        const std::string file = test::get_file(path);
        // The header is read here by fixed offsets, without the library: 4 characters at 252 give
        // the number of signals, one more than the channels because annotations are a signal of
        // their own.
        const std::size_t ns = static_cast<std::size_t>(std::stoi(file.substr(252, 4)));
        EXPECT_EQ(ns, static_cast<std::size_t>(c.channels) + 1);
        std::string duration = file.substr(244, 8);
        // Header fields are filled up with blanks to their width, which are cut off before the
        // comparison.
        duration.erase(duration.find_last_not_of(' ') + 1);
        EXPECT_EQ(duration, c.duration);
        std::size_t record_bytes = 0;
        for (std::size_t i = 0; i < ns; ++i) {
            // The number of samples per record stands after 216 bytes of other fields for each
            // signal, 8 characters per signal. Multiplied by 2 or 3 bytes a sample, the sum is the
            // size of a data record.
            record_bytes += std::stoul(file.substr(256 + ns * 216 + 8 * i, 8)) * (c.type == EdfType::bdf ? 3 : 2);
        }
        const std::size_t records = std::stoul(file.substr(236, 8));
        // The header takes 256 bytes plus 256 for each signal, and the records must fill the rest
        // exactly, with nothing missing or left over.
        EXPECT_EQ(file.size(), 256 * (ns + 1) + records * record_bytes);
        if (std::strlen(c.note) == 0) {
            EXPECT_LE(record_bytes, 61440u);
            EXPECT_FALSE(contains(notes, "EDF recommends")) << ::testing::PrintToString(notes);
        } else {
            EXPECT_GT(record_bytes, 61440u);
            EXPECT_TRUE(contains(notes, path + c.note)) << ::testing::PrintToString(notes);
        }
        const Recording back = read_edf(path, "", nullptr);
        EXPECT_EQ(back.rate, c.rate);
        EXPECT_EQ(back.samples, rec.samples);
        if (!biosig) continue;
        const std::string cmd = "save2gdf -CSV " + path + " " + dir / "r.csv" + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string header;
        const auto rows = read_csv(dir / "r.csv", &header);
        ASSERT_GE(rows.size(), rec.frames()); // the padded last record follows
        for (std::size_t k = 0; k < rec.frames(); ++k) {
            ASSERT_EQ(rows[k].size(), static_cast<std::size_t>(c.channels)) << "frame " << k;
            for (int ch = 0; ch < c.channels; ++ch) {
                // The formula takes the gain of the first channel for all of them and no baseline,
                // so it holds while the pattern recording has one gain, in mV, and baseline 0.
                const double uv = rec.at(k, ch) / rec.channels[0].gain * 1000.0;
                ASSERT_NEAR(rows[k][static_cast<std::size_t>(ch)], uv, 1e-6 * std::fabs(uv) + 1e-3)
                    << "frame " << k << " signal " << ch;
            }
        }
    }
}

// A valid file of ecgtool's writer, damaged one way at a time.
TEST(Edf, DamagedFilesFailWithOneClearLine) {
    ScratchDir dir;
    write_edf(dir / "good.edf", small_recording(), EdfType::edf, nullptr);
    const std::string good = test::get_file(dir / "good.edf");
    // The offsets used below lie in the header, which with 4 signals is 256 * 5 = 1280 bytes; a
    // file that is too short would make replace() throw.
    ASSERT_GT(good.size(), 1024u);
    // Returns a copy with one header field replaced. The value is filled with blanks, or cut, to
    // the width of the field, so the bytes after it stay in place and just this field is wrong.
    const auto field = [](std::string s, std::size_t at, std::size_t width, const std::string& value) {
        std::string v = value;
        v.resize(width, ' ');
        s.replace(at, width, v);
        return s;
    };
    // Header: 256 bytes, then per signal 16 label, 80 transducer, 8 dimension,
    // 8+8 physical and 8+8 digital ranges, 80 prefilter, 8 samples per
    // record, 32 reserved; 4 signals here (3 leads and the annotations).
    const std::size_t ns = 4, samples_per_record = 256 + ns * (16 + 80 + 8 + 8 + 8 + 8 + 8 + 80);
    // Byte 11 lies inside the patient field, which starts at byte 8 of the header and may hold
    // only printable ASCII.
    std::string non_ascii = good;
    non_ascii[8 + 3] = static_cast<char>(0xE9);
    // The good header size is 256 * 5 = 1280, so 256 * 6 contradicts the 4 signals. The offset + 8
    // in the sample count case is the second signal, which then claims 199 samples while the other
    // leads have 200.
    const struct { const char* name; std::string bytes; } cases[] = {
        {"truncated", good.substr(0, good.size() - 100)},
        {"header only", good.substr(0, 256 * (ns + 1))},
        {"wrong header size", field(good, 184, 8, std::to_string(256 * (ns + 2)))},
        {"record count -1", field(good, 236, 8, "-1")},
        {"mismatched sample counts", field(good, samples_per_record + 8, 8, "199")},
        {"non-ASCII header", non_ascii},
        {"empty", ""},
        {"not EDF", std::string(2000, 'x')},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "bad.edf";
        test::put_file(path, c.bytes);
        try {
            read_edf(path, "", nullptr);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& e) {
            const std::string msg = e.what();
            // The error must begin with the path, stay on one line and say something after it:
            // more than 10 characters beyond the path, of which the colon and blank take 2.
            EXPECT_EQ(msg.rfind(path + ": ", 0), 0u) << c.name << ": " << msg;
            EXPECT_EQ(msg.find('\n'), std::string::npos) << c.name << ": " << msg;
            EXPECT_GT(msg.size(), path.size() + 10) << c.name << ": " << msg;
        }
    }
}

} // namespace
} // namespace ecgtool
