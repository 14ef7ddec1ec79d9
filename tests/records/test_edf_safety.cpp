// What EDF+/BDF+ output keeps: every annotation (or a refusal before
// anything is written), calibrations within half a digital step, the
// readers' limits, transducer and prefiltering, text made fit for the
// format with a note. Each case leaves either a complete file or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/edf.hpp"
#include "records/formats/edf_annotations.hpp"
#include "records/formats/edf_calibration.hpp"
#include "records/formats/edf_text.hpp"
#include "support/files.hpp"
#include "support/pattern_recording.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// True when a line holds the text anywhere inside it, so a test can quote the telling part of a
// note and leave out the file name or figures around it. An empty list gives false.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines) {
        if (l.find(part) != std::string::npos) return true;
    }
    return false;
}

// The defaults give 200 digital steps per unit around a baseline of 0. The samples are a pattern,
// so a frame that is lost or shifted shows up when whole sample vectors are compared.
Recording recording(int rate, std::size_t frames, int channels, double gain = 200, int baseline = 0) {
    return test::pattern_recording(rate, frames, channels, gain, baseline);
}

// Turns a refusal into text that can be compared: the message of an Error, or "" when the call
// returns normally. Exceptions of other types are not caught here and fail the test by themselves,
// so "" can stand for success in the case tables below.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(EdfSafety, ThousandsOfAnnotationsWithLongTextsComeBackWhole) {
    ScratchDir dir;
    // 9000 annotations over three seconds, texts of 0 to 512 bytes.
    Recording rec = recording(250, 750, 2);
    // Onsets rise by a third of a millisecond per annotation, far more than the at most 0.6
    // microseconds added by the second term. The list is therefore in time order, while the extra
    // term uses the last decimals that get written.
    for (int i = 0; i < 9000; ++i) {
        Annotation a;
        a.onset = i * 3.0 / 9000 + 1e-7 * (i % 7);
        // A negative duration means none given. Zero is a duration of its own and has to stay
        // distinct: annotation 11 is not a multiple of three and has 11 % 11 = 0, so it must come
        // back as 0 and not as negative.
        a.duration = i % 3 == 0 ? -1.0 : 0.0125 * (i % 11);
        // 37 and 513 share no factor, so 513 annotations in a row run through the lengths 0 to
        // 512. Annotation 513 has an empty text and annotation 818 the full 512 bytes (818 x 37 =
        // 30266 = 58 x 513 + 512). Neither is a multiple of five, so the line below leaves both as
        // they are.
        a.text = std::string(static_cast<std::size_t>((i * 37) % 513), static_cast<char>('a' + i % 26));
        // Every fifth text carries its own index and a two-byte UTF-8 character, so texts that
        // changed places are caught and multi-byte text is covered too.
        if (i % 5 == 0) a.text = "Ereignis \xc3\xa4 " + std::to_string(i);
        rec.annotations.push_back(a);
    }
    for (EdfType type : {EdfType::edf, EdfType::bdf}) {
        const std::string path = dir / (type == EdfType::edf ? "a.edf" : "a.bdf");
        write_edf(path, rec, type, nullptr);
        const Recording back = read_edf(path, "", nullptr);
        EXPECT_EQ(back.samples, rec.samples);
        ASSERT_EQ(back.annotations.size(), rec.annotations.size());
        for (std::size_t i = 0; i < rec.annotations.size(); ++i) {
            const Annotation &a = rec.annotations[i], &b = back.annotations[i];
            ASSERT_EQ(b.text, a.text) << i;
            // Rounding to a multiple of 100 ns moves an onset by at most 0.5e-7 s. The little
            // above that allows for the double arithmetic on both sides.
            ASSERT_NEAR(b.onset, a.onset, 0.51e-7) << i; // written to 100 ns
            if (a.duration < 0) {
                ASSERT_LT(b.duration, 0) << i;
            } else {
                ASSERT_NEAR(b.duration, a.duration, 1e-9) << i;
            }
        }
    }
}

TEST(EdfSafety, TheEndMarkIsWrittenHoweverManyAnnotationsThereAre) {
    ScratchDir dir;
    Recording rec = recording(500, 1234, 3);
    // Onsets run from 0 to 1.91 s, inside the 2.468 s of data (1234 / 500).
    for (int i = 0; i < 192; ++i) rec.annotations.push_back({i * 0.01, -1.0, "beat " + std::to_string(i)});
    std::vector<std::string> notes;
    write_edf(dir / "e.edf", rec, EdfType::edf, &notes);
    // 1234 + 266 = 1500 frames, three full seconds at 500 Hz. The padding is needed because a data
    // record has a fixed number of samples, and the end mark is what tells the reader where the
    // real frames stop.
    EXPECT_TRUE(contains(notes, "266 frames of padding")) << ::testing::PrintToString(notes);
    const Recording back = read_edf(dir / "e.edf", "", nullptr);
    EXPECT_EQ(back.frames(), 1234u);
    EXPECT_EQ(back.samples, rec.samples);
    // The end mark is used up by the reader: 192 annotations come back, not 193.
    EXPECT_EQ(back.annotations.size(), 192u);
}

TEST(EdfSafety, ARecordingEndsOfAnotherKindIsAnAnnotationLikeTheOthers) {
    ScratchDir dir;
    // Inside the data (not followed by padding) and before the start.
    Recording rec = recording(100, 1000, 1);
    // 1000 frames at 100 Hz last exactly 10 s. A reader that took the mark at 9.95 s for the end
    // of the data would drop the last five frames, and one that took the mark at 3 s would drop
    // seven seconds, so equal samples below show that neither cuts anything.
    rec.annotations = {{3.0, -1.0, kEdfEndMark}, {-0.01, -1.0, kEdfEndMark}, {9.95, -1.0, kEdfEndMark}};
    write_edf(dir / "o.edf", rec, EdfType::edf, nullptr);
    const Recording back = read_edf(dir / "o.edf", "", nullptr);
    EXPECT_EQ(back.samples, rec.samples);
    ASSERT_EQ(back.annotations.size(), 3u);
    // The mark before the start is still second in the list: annotations come back in the order
    // given, not sorted by onset.
    EXPECT_NEAR(back.annotations[1].onset, -0.01, 1e-9);
}

// Every case either writes a complete file that reads back as written, or
// fails with one line naming the file, and leaves no file at all.
TEST(EdfSafety, WhatTheFormatCannotHoldIsRefusedBeforeWriting) {
    // Recordings that need more than one step are built by lambdas called on the spot, so each row
    // is complete in itself. The message column holds what must follow the file's path at the
    // start of the error, and may stop short of its end.
    const struct {
        const char* name;
        Recording rec;
        const char* message; // "" = written
    } cases[] = {
        {"text of 513 bytes", [] { Recording r = recording(100, 100, 1); r.annotations = {{0.5, -1, std::string(513, 'x')}}; return r; }(),
         ": annotation 1: text of 513 bytes; EDF+ readers here take at most 512"},
        {"onset 1e12 s", [] { Recording r = recording(100, 100, 1); r.annotations = {{1e12, -1, "far"}}; return r; }(),
         ": annotation 1: onset 1000000000000 s lies beyond +-100000000000 s"},
        {"onset NaN", [] { Recording r = recording(100, 100, 1); r.annotations = {{std::nan(""), -1, "x"}}; return r; }(),
         ": annotation 1: onset nan s lies beyond"},
        {"18 MB of annotations in one frame at 1 Hz (one data record)",
         [] {
             Recording r = recording(1, 1, 1);
             // 60000 texts of 300 bytes make 18 MB for a single frame. A data record cannot be
             // shorter than a frame, so shortening the records does not help here.
             r.annotations.assign(60000, Annotation{0.5, -1, std::string(300, 'a')});
             return r;
         }(),
         ": 1 channel at 1 Hz with 60000 annotations need data records beyond the "},
        {"12 MB of annotations in one second at 100 Hz (shorter data records)",
         [] {
             Recording r = recording(100, 100, 1);
             // 12 MB in all, but spread over 100 frames. Shorter records can share the annotations
             // among them, so this case has to be written although it is close in size to the
             // refused one above.
             r.annotations.assign(40000, Annotation{0.5, -1, std::string(300, 'a')});
             return r;
         }(),
         ""},
        {"65 channels", recording(100, 100, 65), ": 65 channels; ecgtool reads 1 .. 64"},
        {"rate 200 kHz", recording(200000, 10, 1), ": sampling rate 200000 Hz must be a whole number in 1 .. 100000 Hz"},
        {"gain 1e-9 per mV", recording(100, 100, 1, 1e-9),
         ": channel 'L0': gain 1e-09 units/mV does not fit EDF's eight-character physical range within half a digital step"},
        {"units beyond 8 characters", [] { Recording r = recording(100, 100, 1); r.channels[0].units = "millimetres Hg"; return r; }(),
         ": channel 'L0': units 'millimetres Hg' do not fit EDF's eight-character physical dimension"},
        {"53 channels at 100 kHz (shorter data records)", recording(100000, 100000, 53), ""},
        {"gain 1e-6 per mV (kV)", recording(100, 100, 1, 1e-6), ""},
        {"gain 1e9 per mV (nV)", recording(100, 100, 1, 1e9, -32768), ""},
    };
    for (const auto& c : cases) {
        for (EdfType type : {EdfType::edf, EdfType::bdf}) {
            SCOPED_TRACE(std::string(c.name) + (type == EdfType::bdf ? " BDF" : " EDF"));
            // A fresh directory for each case and type, because the checks below compare the
            // complete list of files in it.
            ScratchDir dir;
            // BDF is written under an .edf name as well, so reading it back correctly cannot
            // depend on the extension.
            const std::string path = dir / "out.edf";
            const std::string msg = message_of([&] { write_edf(path, c.rec, type, nullptr); });
            if (std::strlen(c.message) == 0) {
                EXPECT_EQ(msg, "");
                const Recording back = read_edf(path, "", nullptr);
                EXPECT_EQ(back.samples, c.rec.samples);
                // Compared exactly, not within a tolerance: the gains in the rows that are written
                // (200, 1e-6 and 1e9 per mV) must survive the trip through eight-character fields
                // digit for digit.
                EXPECT_EQ(back.channels[0].gain, c.rec.channels[0].gain);
                // The exact list also shows that no temporary file stays behind next to the
                // output.
                EXPECT_EQ(dir.files(), std::vector<std::string>{"out.edf"});
            } else {
                // rfind with position 0 tests for a prefix: the message has to start with the path
                // and then the expected text, and whatever follows is free.
                EXPECT_EQ(msg.rfind(path + c.message, 0), 0u) << msg;
                EXPECT_EQ(msg.find('\n'), std::string::npos);
                EXPECT_TRUE(dir.files().empty()) << ::testing::PrintToString(dir.files());
            }
        }
    }
}

// Checks each calibration twice: once as any EDF reader would compute physical values from the two
// fields, and once through write_edf and read_edf, which must recover the baseline exactly and the
// gain closely enough.
TEST(EdfSafety, CalibrationsRoundTripWithinHalfADigitalStep) {
    ScratchDir dir;
    struct Case {
        double gain; // units per `units`
        int baseline;
        const char* units;
    };
    const double gains[] = {6.6e-6, 1e-6 * 7, 0.001, 0.25, 1, 3.3, 200, 1000, 12345.678, 3e7, 1.23456789e8, 1e9};
    const int baselines[] = {-32768, -3, 0, 1024, 32767};
    std::vector<Case> cases;
    // Baselines at the ends of the 16-bit range put one physical field at zero. With baseline
    // -32768 the minimum is (-32768 + 32768) / gain = 0, and the other field alone carries the
    // gain.
    for (double gain : gains)
        for (int baseline : baselines) cases.push_back({gain, baseline, "mV"});
    // A physical minimum at a rounding boundary (-127091.518 uV written as
    // -127092): only a narrow band of gains gives both fields.
    cases.push_back({166.78532331251768, -11571, "mV"});
    // Fields of five or six significant digits, whose band of gains is up
    // to a step wide: read back once 0.62 and 0.79 steps off.
    cases.push_back({136098296009.11432, 32767, "mV"});
    cases.push_back({590.88715, 32767, "\xc2\xb5V"});
    for (const auto& [gain, baseline, units] : cases) {
        {
            SCOPED_TRACE("gain " + std::to_string(gain) + " " + units + " baseline " + std::to_string(baseline));
            ChannelInfo ch;
            ch.gain = gain, ch.baseline = baseline, ch.units = units;
            // Converts the gain to steps per mV, the unit in which the reader reports voltages.
            // For the microvolt case, 590.88715 per unit becomes 590887.15 per mV.
            const double per_mv = gain * 1000 / ch.microvolts_per_unit();
            EdfCalibration cal;
            // An empty return means that cal has been filled; otherwise the text says why no
            // fields were found.
            ASSERT_EQ(edf_calibration(ch, &cal), "");
            EXPECT_LE(cal.physical_min.size(), 8u);
            EXPECT_LE(cal.physical_max.size(), 8u);
            EXPECT_LE(cal.error, 0.5);
            // Another reader's physical values: the line through the fields.
            const double lo = std::strtod(cal.physical_min.c_str(), nullptr);
            const double hi = std::strtod(cal.physical_max.c_str(), nullptr);
            ChannelInfo unit;
            unit.units = cal.dimension;
            // Field units per mV in the dimension that was chosen, for example 1000 when the
            // fields are in uV. Dividing by it brings the fields to mV whatever dimension the
            // writer picked.
            const double per_field = 1000.0 / unit.microvolts_per_unit();
            for (int d : {-32768, -1000, 0, 1, 20000, 32767}) {
                // EDF maps the digital range onto the physical one by a straight line: d = -32768
                // gives lo, d = 32767 gives hi, with 65535 steps between. At gain 200 and baseline
                // 0 these ends are -163.84 and 163.835 mV.
                const double theirs = (lo + (d + 32768.0) * (hi - lo) / 65535.0) / per_field; // mV
                const double exact = (d - baseline) / per_mv;
                // Multiplying by the gain turns a difference in mV into digital steps, so a single
                // limit of 0.5 suits gains of very different size.
                EXPECT_LE(std::fabs(theirs - exact) * per_mv, 0.5) << d;
            }
            // ecgtool's own reader finds the gain and baseline again.
            Recording rec = recording(50, 60, 1, gain, baseline);
            rec.channels[0].units = units;
            // The number of files already there makes a new name for each case, as all cases share
            // one directory.
            const std::string path = dir / ("c" + std::to_string(dir.files().size()) + ".edf");
            write_edf(path, rec, EdfType::edf, nullptr);
            const Recording back = read_edf(path, "", nullptr);
            const ChannelInfo& got = back.channels[0];
            EXPECT_EQ(got.baseline, baseline);
            EXPECT_EQ(back.samples, rec.samples);
            // The gain itself where the fields carry all its digits; else one
            // that moves no physical value by more than half a step.
            if (gain == 0.25 || gain == 200 || gain == 1e9 || gain == 3e7) {
                EXPECT_EQ(got.gain, gain);
            }
            for (int d : {-32768, 32767}) {
                // The error is (d - baseline) times a constant, so it is zero at the baseline and
                // grows in a straight line away from it. Testing the two ends of the digital range
                // therefore covers the values between them.
                EXPECT_LE(std::fabs((d - baseline) / got.gain - (d - baseline) / per_mv) * per_mv, 0.5) << got.gain;
            }
        }
    }
}

// Random gains and baselines in every unit the writer meets. Each is either
// refused (only where no dimension keeps both fields within half a step) or
// written so that another reader's physical values and ecgtool's reading
// (the same baseline, the same digital values) lie within half a step of
// the channel's, and the channel read writes back to the same fields.
TEST(EdfSafety, RandomCalibrationsInEveryUnitReadBackWithinHalfAStep) {
    std::mt19937_64 random(26050); // the engine's sequence is the standard's
    // Keeps 53 random bits and scales them by 2^-53, giving a double in 0 up to but not including
    // 1. The standard's own distributions may differ between libraries, which would change the
    // sequence of cases in spite of the fixed seed.
    const auto uniform = [&] { return static_cast<double>(random() >> 11) * 0x1p-53; };
    const char* const units[] = {"mV", "uV", "\xc2\xb5V", "V", "nV", "kV", "mmHg", ""};
    // Microvolts per unit of each voltage dimension, used to recheck refusals without asking
    // edf_calibration itself.
    const struct {
        const char* name;
        double microvolts;
    } voltages[] = {{"uV", 1}, {"mV", 1e3}, {"V", 1e6}, {"nV", 1e-3}, {"kV", 1e9}};
    int written = 0, refused = 0, beyond = 0;
    double worst = 0;
    for (int i = 0; i < 120000; ++i) {
        ChannelInfo ch;
        ch.units = units[random() % 8];
        // Over 18 decades: at full precision, with 1 to 7 digits, or whole.
        ch.gain = std::pow(10.0, -9 + 18 * uniform());
        // 0 picks a whole gain from 1 to 100000, 1 to 7 round to that many significant digits, and
        // 8 or 9 leave the gain at full precision. With three digits, 123.456 becomes 123. Short
        // gains matter because their exact value may fit the fields.
        const int digits = static_cast<int>(random() % 10);
        if (digits == 0) {
            ch.gain = static_cast<double>(1 + random() % 100000);
        } else if (digits <= 7) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.*g", digits, ch.gain);
            ch.gain = std::strtod(buf, nullptr);
        }
        // A quarter at the extremes, where one field is zero.
        ch.baseline = random() % 4 == 0 ? (random() % 2 ? 32767 : -32768) : static_cast<int>(random() % 65536) - 32768;
        const double uv = ch.microvolts_per_unit();
        // Voltages are compared per mV. For units without a positive microvolt value the gain
        // stays per the channel's own unit, and per_field further down is 1 to match.
        const double per_mv = uv > 0 ? ch.gain * 1000 / uv : ch.gain; // per unit of what ecgtool reads
        const auto name = [&] {
            char buf[96];
            std::snprintf(buf, sizeof buf, "gain %.17g per '%s', baseline %d", ch.gain, ch.units.c_str(), ch.baseline);
            return std::string(buf);
        };
        EdfCalibration cal;
        const std::string problem = edf_calibration(ch, &cal);
        if (!problem.empty()) {
            ++refused;
            // The text starts at the gain, without file or channel, and stays on one line.
            EXPECT_EQ(problem.rfind("gain ", 0), 0u) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
            // No dimension gives both fields within a margin below half a step.
            for (const auto& v : voltages) {
                // Units that are no voltage have just one dimension to try, their own. The first
                // row of the table serves as that single pass and the others are skipped.
                if (uv <= 0 && v.microvolts != 1) continue;
                // Steps per unit of the dimension tried. 200 per mV is 0.2 per uV and 200000 per
                // V, so each dimension needs fields of a different length.
                const double g = uv > 0 ? per_mv / 1000 * v.microvolts : ch.gain;
                const std::string lo = edf_figure((-32768.0 - ch.baseline) / g), hi = edf_figure((32767.0 - ch.baseline) / g);
                // An empty figure means that this end has no usable field in this dimension, so
                // the dimension cannot speak against the refusal.
                if (lo.empty() || hi.empty()) continue;
                const double lo_back = std::strtod(lo.c_str(), nullptr), hi_back = std::strtod(hi.c_str(), nullptr);
                // Also passed over are ranges that collapse or turn round once rounded to eight
                // characters, and a range of exactly 65535 without units, which is one unit per
                // digital step.
                if (!(hi_back > lo_back) || (ch.units.empty() && hi_back - lo_back == 65535)) continue;
                // The rounded fields are turned back into steps from the baseline and compared
                // with the exact ends; the larger of the two errors decides.
                const double error = std::max(std::fabs(lo_back * g - (-32768.0 - ch.baseline)),
                                              std::fabs(hi_back * g - (32767.0 - ch.baseline)));
                // A refusal counts as wrong only when some dimension would have kept both fields
                // within 0.49 of a step. Errors between 0.49 and 0.5 are left to the writer's
                // judgement.
                EXPECT_GT(error, 0.49) << name() << " in " << (uv > 0 ? v.name : ch.units) << ": " << problem;
            }
            continue;
        }
        ++written;
        ASSERT_LE(cal.physical_min.size(), 8u) << name();
        ASSERT_LE(cal.physical_max.size(), 8u) << name();
        const double lo = std::strtod(cal.physical_min.c_str(), nullptr);
        const double hi = std::strtod(cal.physical_max.c_str(), nullptr);
        ChannelInfo dimension;
        dimension.units = cal.dimension;
        const double per_field = uv > 0 ? 1000 / dimension.microvolts_per_unit() : 1; // field units per unit read
        // The same baseline and units, or a failure counted among those read
        // back beyond half a step.
        ChannelInfo back;
        // Voltages have to come back in mV whatever dimension was written, other units unchanged.
        // The gain must be above zero because the checks below divide by it.
        if (!edf_calibration_of(cal.dimension, lo, hi, &back) || back.baseline != ch.baseline ||
            back.units != (uv > 0 ? "mV" : ch.units) || !(back.gain > 0)) {
            ADD_FAILURE() << name() << " read back as " << back.gain << " per '" << back.units << "', baseline "
                          << back.baseline;
            ++beyond;
            continue;
        }
        double error = 0; // of ecgtool's reading, in steps
        for (const double d : {-32768.0, 32767.0}) {
            const double exact = (d - ch.baseline) / per_mv;
            // At the two digital ends another reader's values are the fields themselves, so no
            // line has to be computed.
            const double theirs = (d == -32768.0 ? lo : hi) / per_field;
            EXPECT_LE(std::fabs(theirs - exact) * per_mv, 0.5) << name() << ", another reader at " << d;
            error = std::max(error, std::fabs((d - ch.baseline) / back.gain - exact) * per_mv);
        }
        worst = std::max(worst, error);
        // Adds 1 when the reading is more than half a step off, for the summary at the end; the
        // expectation below is what fails the test.
        beyond += error > 0.5;
        EXPECT_LE(error, 0.5) << name() << " read back as " << back.gain;
        EdfCalibration again;
        // The channel as read must give the same dimension and the same two fields, so converting
        // a file again and again cannot make its calibration drift.
        ASSERT_EQ(edf_calibration(back, &again), "") << name();
        EXPECT_EQ(again.dimension + " " + again.physical_min + " " + again.physical_max,
                  cal.dimension + " " + cal.physical_min + " " + cal.physical_max)
            << name() << " read back as " << back.gain;
    }
    // Information for the log only: the number of refusals is not tested, and calibrations counted
    // as beyond half a step have already failed above.
    std::printf("%d calibrations written (%d read back beyond half a step, the worst %.4f steps off), %d refused\n",
                written, beyond, worst, refused);
}

// Replaces an 8-character field of signal `signal` of the field block at
// `block` (offsets of the EDF header's signal part, ns signals).
std::string with_field(std::string file, std::size_t ns, std::size_t block, std::size_t signal, const std::string& v) {
    std::string f = v;
    // Pads with blanks or cuts to exactly eight characters, so the file keeps its length and
    // nothing after the field moves.
    f.resize(8, ' ');
    file.replace(256 + ns * block + signal * 8, 8, f);
    return file;
}
// Label (16), transducer (80) and physical dimension (8) come before the physical minimum; the
// maximum follows it directly. That gives 104 and 112.
constexpr std::size_t kPhysMin = 16 + 80 + 8, kPhysMax = kPhysMin + 8;

TEST(EdfSafety, InvertedPhysicalRangesReadAtAPositiveGainWithTheFilesPhysicalValues) {
    ScratchDir dir;
    Recording rec = recording(100, 100, 1, 10000);
    // Both ends of the digital range, since turning the range round must not overflow: -1 -
    // (-32768) = 32767 and -1 - 32767 = -32768. A plain change of sign would need 32768, which 16
    // bits cannot hold.
    rec.samples[0] = -32768, rec.samples[1] = 32767;
    write_edf(dir / "n.edf", rec, EdfType::edf, nullptr);
    // Physical min 3276.7, max -3276.8 (uV): physical = -digital / 10 uV.
    std::string file = test::get_file(dir / "n.edf");
    // The signal count is 2 because the annotation signal stands beside the one channel. Leaving
    // it out would put the field at a wrong offset.
    file = with_field(file, 2, kPhysMin, 0, "3276.7");
    file = with_field(file, 2, kPhysMax, 0, "-3276.8");
    test::put_file(dir / "inv.edf", file);
    std::vector<std::string> notes;
    const Recording back = read_edf(dir / "inv.edf", "", &notes);
    EXPECT_TRUE(contains(notes, "digital values kept as -1 - value (inverted physical range)")) << ::testing::PrintToString(notes);
    ASSERT_EQ(back.frames(), rec.frames());
    const ChannelInfo& ch = back.channels[0];
    EXPECT_GT(ch.gain, 0);
    for (std::size_t k = 0; k < rec.frames(); ++k) {
        // The slope is -6553.5 / 65535 = -0.1 uV per step, so the file's digital value -32768
        // stands for 3276.7 uV and 32767 for -3276.8 uV.
        const double file_uv = 3276.7 + (rec.samples[k] + 32768.0) * (-6553.5 / 65535.0);
        // The mirrored samples with a positive gain must give the physical values the inverted
        // file states; the factor 1000 takes mV to uV.
        ASSERT_NEAR((back.samples[k] - ch.baseline) / ch.gain * 1000.0, file_uv, 1e-6) << k;
    }
    // And it writes back as an ordinary range.
    write_edf(dir / "again.edf", back, EdfType::edf, nullptr);
    EXPECT_EQ(read_edf(dir / "again.edf", "", nullptr).samples, back.samples);
}

TEST(EdfSafety, CalibrationsAndShapesBeyondTheLimitsAreRefusedWhenRead) {
    ScratchDir dir;
    Recording rec = recording(100, 100, 1);
    write_edf(dir / "g.edf", rec, EdfType::bdf, nullptr);
    // One valid file is the base for each bad one, so the patched fields are the only difference.
    // In the rate case, bytes 244 to 251 hold the duration of a data record: 100 samples in 0.0002
    // s are 500000 Hz.
    const std::string good = test::get_file(dir / "g.edf");
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"physical range +-1e-5 uV", with_field(with_field(good, 2, kPhysMin, 0, "-0.00001"), 2, kPhysMax, 0, "0.00001"),
         ": signal 'L0': physical range -1e-05 .. 1e-05 uV gives a gain of"},
        {"rate 500 kHz", good.substr(0, 244) + "0.0002  " + good.substr(252),
         ": sampling rate 500000 Hz: must be a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::put_file(dir / "bad.bdf", c.bytes);
        const std::string msg = message_of([&] { read_edf(dir / "bad.bdf", "", nullptr); });
        EXPECT_EQ(msg.rfind(dir / "bad.bdf" + c.message, 0), 0u) << msg;
    }
}

TEST(EdfSafety, MetadataIsKeptAndTextMadeFitWithANote) {
    ScratchDir dir;
    Recording rec = recording(200, 400, 2);
    rec.channels[0].transducer = "AgAgCl electrode";
    rec.channels[0].prefilter = "HP:0.05Hz LP:150Hz";
    rec.channels[1].name = "EDF Annotations"; // the label of annotation signals
    // Added after the first channel's own text was set. It must be appended there (HP:0.05Hz
    // LP:150Hz, then HP:0.5Hz LP:40Hz) and stand alone in the second channel, which had none.
    add_prefiltering(rec, edf_prefilter_text(0.5, 40));
    rec.comments = {" <patient name>: J\xc3\xb6rg M\xc3\xbcller", " <technician>: \xc5\x81ukasz"};
    rec.annotations = {{0.5, -1, "bad \xff byte"}, {1.0, -1, "ok \xe2\x9c\x93"}};
    std::vector<std::string> notes;
    write_edf(dir / "m.edf", rec, EdfType::edf, &notes);
    EXPECT_TRUE(contains(notes, "m.edf: EDF header fields hold ASCII only: written patient name 'J\xc3\xb6rg M\xc3\xbcller' "
                                "as 'Jorg Muller', technician '\xc5\x81ukasz' as 'Lukasz'"))
        << ::testing::PrintToString(notes);
    EXPECT_TRUE(contains(notes, "m.edf: 1 annotation not valid UTF-8")) << ::testing::PrintToString(notes);
    EXPECT_TRUE(contains(notes, "label 'EDF Annotations' is that of annotation signals: written as 'EDF-Annotations'"));
    EXPECT_TRUE(contains(notes, "start not known, written as EDF+'s unknown start"));
    const std::string file = test::get_file(dir / "m.edf");
    // Byte 88 starts the recording field, after the version (8) and patient (80) fields. The X is
    // EDF+'s mark for an unknown start date.
    EXPECT_EQ(file.substr(88, 12), "Startdate X ");
    // Date and time, eight characters each and back to back: 01.01.85 and 00.00.00.
    EXPECT_EQ(file.substr(168, 16), "01.01.8500.00.00");
    const Recording back = read_edf(dir / "m.edf", "", nullptr);
    EXPECT_EQ(back.channels[0].transducer, "AgAgCl electrode");
    EXPECT_EQ(back.channels[0].prefilter, "HP:0.05Hz LP:150Hz HP:0.5Hz LP:40Hz");
    EXPECT_EQ(back.channels[1].prefilter, "HP:0.5Hz LP:40Hz");
    // Under its old label the channel would be taken for annotations and its samples read as text,
    // so the written name has to differ.
    EXPECT_EQ(back.channels[1].name, "EDF-Annotations");
    EXPECT_EQ(back.samples, rec.samples);
    // The placeholder start must not come back as a real time of day.
    EXPECT_TRUE(back.base_time.empty());
    ASSERT_EQ(back.annotations.size(), 2u);
    EXPECT_EQ(back.annotations[0].text, "bad \xef\xbf\xbd byte");
    EXPECT_EQ(back.annotations[1].text, "ok \xe2\x9c\x93");
    EXPECT_TRUE(contains(back.comments, " <patient name>: Jorg Muller")) << ::testing::PrintToString(back.comments);
}

// Each text the header or a TAL cannot hold as it is: the file stays valid,
// reads back with the new text, and one note names the field, the old text
// (control characters escaped) and the new one.
TEST(EdfSafety, EveryTextChangedOnTheWayOutIsNotedWithItsOldAndNewText) {
    using Read = std::string (*)(const Recording&);
    const auto label = [](const Recording& r) { return r.channels[1].name; };
    const auto units = [](const Recording& r) { return r.channels[1].units; };
    // at() makes a lost annotation an exception, where plain indexing would read past the end.
    const auto text0 = [](const Recording& r) { return r.annotations.at(0).text; };
    const std::string fffd = "\xef\xbf\xbd";
    // Changes are made to channel 1, which notes call signal 2 since they count from 1. Literals
    // are split after a hex escape when the next letter is itself a hex digit, as the escape would
    // swallow it. The text holding a zero byte is given its length, 7, for otherwise it would end
    // there.
    const struct {
        const char* name;
        std::function<void(Recording&)> set;
        Read read; // the changed text as read back
        std::string written;
        std::string note; // "" = no note
    } cases[] = {
        {"plain label", [](Recording& r) { r.channels[1].name = "V5"; }, label, "V5", ""},
        {"label with a line break", [](Recording& r) { r.channels[1].name = "V5\nx"; }, label, "V5?x",
         "o.edf: EDF header fields hold ASCII only: written label of signal 2 'V5\\x0ax' as 'V5?x'"},
        {"label not ASCII", [](Recording& r) { r.channels[1].name = "W\xc3\xa4rme \xe2\x9c\x93"; }, label,
         "Warme ?", "written label of signal 2 'W\xc3\xa4rme \xe2\x9c\x93' as 'Warme ?'"},
        {"label with blanks at its ends", [](Recording& r) { r.channels[1].name = " V5 "; }, label, "V5",
         "o.edf: EDF header fields are left-justified, padded with blanks: written label of signal 2 ' V5 ' as 'V5'"},
        {"label beyond 16 characters", [](Recording& r) { r.channels[1].name = "Lead V5 of the  chest"; }, label,
         "Lead V5 of the", "o.edf: label of signal 2 'Lead V5 of the  chest' cut to 16 characters: 'Lead V5 of the'"},
        {"units not ASCII", [](Recording& r) { r.channels[1].units = "\xc2\xb0" "C"; }, units, "?C",
         "written physical dimension of signal 2 '\xc2\xb0" "C' as '?C'"},
        {"plain annotation", [](Recording& r) { r.annotations = {{0.5, -1, "tab\there\nand CR\r"}}; }, text0,
         "tab\there\nand CR\r", ""},
        {"annotation with a delimiter",
         [](Recording& r) { r.annotations = {{0.5, -1, std::string("a\x14" "b\x15" "c\0d", 7)}}; }, text0,
         "a" + fffd + "b" + fffd + "c" + fffd + "d",
         "o.edf: 1 annotation not valid UTF-8 or holding control characters other than tab, line feed and carriage "
         "return (EDF+ annotations hold none; 0, 20 and 21 delimit them): U+FFFD in their place: written "
         "annotation 1 at 0.5 s 'a\\x14b\\x15c\\x00d' as 'a" + fffd + "b" + fffd + "c" + fffd + "d'"},
        {"annotation with other control characters", [](Recording& r) { r.annotations = {{1.25, 0.5, "\x01x\x1b[2J"}}; },
         text0, fffd + "x" + fffd + "[2J", "written annotation 1 at 1.25 s '\\x01x\\x1b[2J' as '" + fffd + "x" + fffd + "[2J'"},
        {"annotation not UTF-8", [](Recording& r) { r.annotations = {{0.5, -1, "bad \xff"}}; }, text0, "bad " + fffd,
         "written annotation 1 at 0.5 s 'bad \\xff' as 'bad " + fffd + "'"},
        {"seven annotations changed, five listed",
         [](Recording& r) {
             for (int i = 0; i < 7; ++i) r.annotations.push_back({0.1 * i, -1, "n\x01" + std::to_string(i)});
         },
         text0, "n" + fffd + "0",
         "7 annotations not valid UTF-8", },
    };
    for (const auto& c : cases) {
        for (EdfType type : {EdfType::edf, EdfType::bdf}) {
            SCOPED_TRACE(std::string(c.name) + (type == EdfType::bdf ? " BDF" : " EDF"));
            ScratchDir dir;
            Recording rec = recording(200, 400, 2);
            // With a known start there is no note about a missing one, so the check for exactly
            // one note sees just the change under test.
            rec.base_time = "10:00:00", rec.base_date = "02/03/2024";
            c.set(rec);
            std::vector<std::string> notes;
            write_edf(dir / "o.edf", rec, type, &notes);
            const Recording back = read_edf(dir / "o.edf", "", nullptr);
            EXPECT_EQ(back.samples, rec.samples);
            EXPECT_EQ(c.read(back), c.written);
            if (c.note.empty()) {
                EXPECT_TRUE(notes.empty()) << ::testing::PrintToString(notes);
            } else {
                EXPECT_TRUE(contains(notes, c.note)) << ::testing::PrintToString(notes);
                EXPECT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
            }
            // Control characters in the old text must appear escaped, or a note would break over
            // several lines.
            for (const auto& n : notes) EXPECT_EQ(n.find_first_of("\n\r\t"), std::string::npos) << n;
        }
    }
    // The list stops at five; the note counts the rest.
    Recording rec = recording(200, 400, 1);
    rec.base_time = "10:00:00", rec.base_date = "02/03/2024";
    for (int i = 0; i < 7; ++i) rec.annotations.push_back({0.1 * i, -1, "n\x01" + std::to_string(i)});
    std::vector<std::string> notes;
    ScratchDir dir;
    write_edf(dir / "o.edf", rec, EdfType::edf, &notes);
    ASSERT_EQ(notes.size(), 1u);
    // Counting starts at 1, so the fifth annotation has i = 4 and onset 0.4 s. Seven changed less
    // five listed leaves 2 more.
    EXPECT_NE(notes[0].find("annotation 5 at 0.4 s 'n\\x014' as 'n" + fffd + "4' and 2 more"), std::string::npos)
        << notes[0];
    EXPECT_EQ(notes[0].find("annotation 6"), std::string::npos) << notes[0];
}

// A stream that runs past the frames its writer was opened for gives the end
// mark more digits than planned: its onset then takes the fewest decimals
// that name its frame. Annotations that no longer fit (fewer frames came, so
// fewer records share them) are an error that gives the cause and figures.
TEST(EdfSafety, AnAnnotationSignalOutgrownByTheStreamIsNamedAsTheCause) {
    const struct {
        const char* name;
        // `expected` is the frame count promised when the writer is opened, `frames` what is then
        // written.
        std::size_t expected, frames, annotations;
        const char* message; // "" = written
    } cases[] = {
        {"as expected", 1000, 1000, 0, ""},
        {"longer: the end mark takes fewer decimals", 1, 1000, 0, ""},
        {"longer, with annotations", 2, 100000, 2, ""},
        {"fewer frames than expected: the annotations share fewer records", 3000, 30, 1000,
         ": 1000 annotations need 996 bytes in the annotation signal of a data record, which holds 38: its size was "
         "fixed when the file was opened, for 3000 frames and 1000 annotations, and 30 frames and 1000 annotations "
         "came (write the recording to another format first and convert that to EDF+, which knows its length)"},
        {"fewer frames, the last record padded", 3000, 31, 1000, ": 1001 annotations (with the end mark) need "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // At 3 Hz most frame times have no finite decimal form: 1000 frames end at 333.333... s,
        // where a planned single frame ends at 0.333... s. The longer onset has two more digits
        // before the point, so decimals have to go if it is to fit the planned room.
        Recording rec = recording(3, c.frames, 1);
        // One annotation per second from 0, also past the end of the data when few frames come: 30
        // frames last 10 s, but the onsets go on to 999 s.
        for (std::size_t i = 0; i < c.annotations; ++i) rec.annotations.push_back({static_cast<double>(i), -1, "x"});
        const std::string path = dir / "s.edf";
        const std::string msg = message_of([&] {
            OutputSet out;
            EdfWriter w(out, path, rec, EdfType::edf, c.expected, nullptr);
            w.write(rec.samples.data(), rec.samples.size());
            w.finish(rec);
            // Committing comes last, after finish has taken the annotations. An error on the way
            // skips it, and the failing cases then expect an empty directory.
            out.commit();
        });
        if (std::strlen(c.message) == 0) {
            EXPECT_EQ(msg, "");
            const Recording back = read_edf(path, "", nullptr);
            EXPECT_EQ(back.samples, rec.samples); // the padding cut at the end mark
            EXPECT_EQ(back.annotations.size(), c.annotations);
        } else {
            EXPECT_EQ(msg.rfind(path + c.message, 0), 0u) << msg;
            EXPECT_TRUE(dir.files().empty());
        }
    }
}

// Covers both replacements side by side. A valid character without an ASCII form becomes one ?,
// but invalid sequences are replaced byte by byte: the three bytes of a surrogate give three
// marks. A tab is replaced in header text and kept in annotations.
TEST(EdfSafety, TextRules) {
    const struct {
        const char* in;
        const char* ascii;
        const char* utf8;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"J\xc3\xb6rg \xc3\x86sa \xc3\x9f", "Jorg AEsa ss", "J\xc3\xb6rg \xc3\x86sa \xc3\x9f"},
        {"\xc5\x92" "uvre \xc5\x82\xc3\xb3" "d\xc5\xba", "OEuvre lodz", "\xc5\x92" "uvre \xc5\x82\xc3\xb3" "d\xc5\xba"},
        {"\xe2\x9c\x93 tab\t", "? tab?", "\xe2\x9c\x93 tab\t"},
        {"cut \xc3", "cut ?", "cut \xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong ??", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate ???", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"delim \x14\x15", "delim ??", "delim \xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        bool changed_ascii = false, changed_utf8 = false;
        EXPECT_EQ(edf_ascii(c.in, &changed_ascii), c.ascii) << c.in;
        EXPECT_EQ(annotation_utf8(c.in, &changed_utf8), c.utf8) << c.in;
        // The flag must be set exactly when the text differs, as a false alarm would report a
        // change that did not happen.
        EXPECT_EQ(changed_ascii, std::string(c.in) != c.ascii) << c.in;
        EXPECT_EQ(changed_utf8, std::string(c.in) != c.utf8) << c.in;
    }
    EXPECT_EQ(edf_prefilter_text(0.5, 40), "HP:0.5Hz LP:40Hz");
    // A cut-off of 0 means that filter was not used and leaves no trace; with both at 0 the text
    // is empty.
    EXPECT_EQ(edf_prefilter_text(0, 40), "LP:40Hz");
    EXPECT_EQ(edf_prefilter_text(0, 0), "");
}

TEST(EdfSafety, TheAnnotationSignalIsTheSmallestThatHoldsThemInOrder) {
    // Two records of 1 s: timekeeping "+0\x14\x14\0" (5 bytes), "+1\x14\x14\0".
    AnnotationLayout layout;
    // Durations are in units of 100 ns, so 10000000 is 1 s. The 1000 is the most bytes allowed.
    ASSERT_TRUE(plan_annotations({10, 10, 10}, 2, 0, 10000000, 2, 1000, &layout));
    EXPECT_EQ(layout.bytes, 26u); // 5 + 2 x 10 = 25, even
    // Record r holds the annotations from first[r] up to but not including first[r + 1], and the
    // last entry is the total. Here the first record takes two and the second one. With room for
    // just one each, the third would have no place.
    EXPECT_EQ(layout.first, (std::vector<std::size_t>{0, 2, 3}));
    // The same plan needs 26 bytes, so a limit of 20 has to be reported as impossible.
    EXPECT_FALSE(plan_annotations({10, 10, 10}, 2, 0, 10000000, 2, 20, &layout));
    // Records of 0.5 s: "+0.5\x14\x14\0" (7 bytes) is longer than the last
    // record's "+1\x14\x14\0".
    ASSERT_TRUE(plan_annotations({}, 3, 0, 5000000, 2, 1000, &layout));
    // Without annotations the longest timekeeping entry sets the size: 7 bytes, made even.
    EXPECT_EQ(layout.bytes, 8u);
    // The length is given because the text ends in a zero byte that belongs to it: 4 + 1 + 4 + 1 +
    // 1 + 1 + 1 = 13.
    EXPECT_EQ(annotation_tal({1.5, 0.25, "x"}), std::string("+1.5\x15" "0.25\x14x\x14\0", 13));
    // The smallest onset that can be written, in plain decimals and not as an exponent. A negative
    // duration leaves out the 0x15 part, and an empty text leaves two 0x14 side by side.
    EXPECT_EQ(annotation_tal({-0.0000001, -1, ""}), std::string("-0.0000001\x14\x14\0", 13));
}

TEST(EdfSafety, OutputNamesUpToTheFileSystemsLimitWork) {
    ScratchDir dir;
    // A temporary name made by adding anything to this one would be over the limit, so writing has
    // to manage without that.
    const std::string name = std::string(251, 'n') + ".edf"; // 255 bytes
    write_edf(dir / name, recording(100, 150, 1), EdfType::edf, nullptr);
    EXPECT_EQ(dir.files(), std::vector<std::string>{name});
}

} // namespace
} // namespace ecgtool
