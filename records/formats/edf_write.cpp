// EDF+ and BDF+ output, written by ecgtool itself data record by data
// record (EDFlib's writer keeps texts to 40 bytes, one annotation per
// annotation signal and record, and a file of its own opening).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "records/formats/edf.hpp"
#include "records/formats/edf_annotations.hpp"
#include "records/formats/edf_calibration.hpp"
#include "records/formats/edf_text.hpp"
#include "records/base/error.hpp"
#include "records/base/limits.hpp"
#include "records/base/terminal_text.hpp"
#include "records/base/text_parse.hpp"
#include "records/base/text_changes.hpp"

namespace ecgtool {

namespace {

// A tick is 100 ns. Starts and durations of data records are kept as whole ticks, so the start of
// record r is a product and a sum of integers and does not drift over a long recording.
constexpr long long kTicksPerSecond = 10000000;
// Data records an EDF header counts (eight digits).
constexpr std::size_t kMaxRecords = 99999999;

// The size of a data record EDF recommends not to exceed.
constexpr std::size_t kAdvisedRecordBytes = 61440;
// Data records the readers take: 10 MB for EDF, 15 MB for BDF.
std::size_t max_record_bytes(EdfType type) { return type == EdfType::bdf ? 15000000 : 10000000; }

// Also the unit in which the header counts the annotation signal: its bytes divided by this are
// its samples per record.
std::size_t sample_bytes(EdfType type) { return type == EdfType::bdf ? 3 : 2; }

std::string plural(std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// A header field: text cut or padded with spaces to width.
void put(std::string& header, const std::string& text, std::size_t width) {
    // Cuts without a note, so a text that may be too long goes through HeaderFields::cut first.
    // The result must have the exact width: a reader finds the fields by position, and one byte
    // too many or too few would shift what follows.
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    header += f;
}

struct StartTime {
    // The defaults are what the header shows for an unknown start, so they must stay as they are
    // while known is false.
    int year = 1985, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    long long subsecond = 0; // 100 ns ticks
    bool known = false;
};

// The WFDB-style base time and date as EDF's start; not known when either
// is missing or out of EDF's range (1985-2084).
StartTime start_of(const Recording& rec) {
    StartTime t;
    if (rec.base_time.empty() || rec.base_date.empty()) return t;
    int d = 0, mo = 0, y = 0, hh = 0, mi = 0;
    double ss = 0;
    char tail = 0;
    // The %c at the end catches anything after the year: "1/2/2001" converts three items,
    // "1/2/2001x" four, and is refused. The time below is read the same way. Nothing is stored in
    // t before the checks have passed, so an early return hands back the defaults.
    if (std::sscanf(rec.base_date.c_str(), "%d/%d/%d%c", &d, &mo, &y, &tail) != 3) return t;
    if (std::sscanf(rec.base_time.c_str(), "%d:%d:%lf%c", &hh, &mi, &ss, &tail) != 3) return t;
    // The seconds are tested as a negated range so that a NaN, which %lf can read, is refused too.
    if (y < 1985 || y > 2084 || mo < 1 || mo > 12 || d < 1 || d > 31 || hh < 0 || hh > 23 || mi < 0 || mi > 59 ||
        !(ss >= 0 && ss < 60)) {
        return t;
    }
    t.year = y, t.month = mo, t.day = d, t.hour = hh, t.minute = mi;
    t.second = static_cast<int>(std::floor(ss));
    // The fraction is rounded to 0.1 ms: 12.34567 s gives 3457 * 1000 = 3,457,000 ticks. Rounding
    // up to a full second would need a carry into the second, minute, hour and date, so the result
    // is capped: 59.99996 s stays in second 59 with 9,999,000 ticks.
    t.subsecond = std::min<long long>(std::llround((ss - t.second) * 1e4) * 1000, kTicksPerSecond - 1000);
    t.known = true;
    return t;
}

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The last two digits, zero-padded: 7 gives "07", and the year 2084 gives "84" for the header's
// two-digit year.
std::string two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

// "02 aug 1951" or "02-AUG-1951" as EDF+'s "02-AUG-1951"; "" otherwise.
std::string birthdate_field(const std::string& value) {
    int day = 0, year = 0;
    char month[4] = {0}, sep1 = 0, sep2 = 0, tail = 0;
    // Five conversions mean that nothing follows the year: "02 aug 19512" fills tail with the last
    // "2", converts six and is refused. %3c stores no terminator, hence the zeroed fourth byte of
    // month.
    if (std::sscanf(value.c_str(), "%2d%c%3c%c%4d%c", &day, &sep1, month, &sep2, &year, &tail) != 5) return "";
    if (sep1 != sep2 || (sep1 != ' ' && sep1 != '-') || day < 1 || day > 31 || year < 1800 || year > 3000) return "";
    for (char& ch : month) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const char* m : kMonths) {
        if (std::strncmp(m, month, 3) == 0) return two(day) + "-" + m + "-" + std::to_string(year);
    }
    return "";
}

// The EDF+ identification subfields kept as "<field>: value" header
// comment lines, and what became of the other lines.
struct Identity {
    // Values are kept as given, blanks and non-ASCII letters included; HeaderFields converts them
    // when the header is built. The exceptions are sex, which is "M" or "F", and birthdate,
    // already in EDF+ form. An empty string means not given.
    std::string code, sex, birthdate, name, patient_additional;
    std::string admin, technician, equipment, recording_additional;
    // Counts the comment lines that end up in none of these subfields; header_text reports them in
    // one note.
    std::size_t not_held = 0;
};

Identity identity_of(const Recording& rec) {
    Identity id;
    const std::pair<const char*, std::string Identity::*> fields[] = {
        {"patient code", &Identity::code},        {"patient name", &Identity::name},
        {"patient additional", &Identity::patient_additional}, {"admin code", &Identity::admin},
        {"technician", &Identity::technician},    {"equipment", &Identity::equipment},
        {"recording additional", &Identity::recording_additional},
    };
    // Tries to place one line and returns whether it was kept. "<patient code>: 1234" splits into
    // the key "patient code" and the value "1234". When a text field such as the name occurs
    // twice, the later line replaces the earlier one, and neither counts as not held.
    const auto take = [&](const std::string& line) {
        std::size_t i = line.find_first_not_of(' ');
        if (i == std::string::npos || line[i] != '<') return false;
        const std::size_t close = line.find(">: ", i);
        if (close == std::string::npos) return false;
        const std::string key = line.substr(i + 1, close - i - 1), value = line.substr(close + 3);
        if (value.find('<') != std::string::npos) return false; // several fields on one line
        if (key == "sex") {
            // The first letter decides, in either case: "female" gives F. An empty value becomes a
            // blank and is refused like any other letter.
            const char s = static_cast<char>(std::toupper(static_cast<unsigned char>(value.empty() ? ' ' : value[0])));
            if (s != 'M' && s != 'F') return false;
            id.sex = std::string(1, s);
            return true;
        }
        if (key == "birthdate") {
            id.birthdate = birthdate_field(value);
            return !id.birthdate.empty();
        }
        for (const auto& [name, member] : fields) {
            if (key == name) {
                id.*member = value;
                return true;
            }
        }
        return false;
    };
    for (const auto* lines : {&rec.leading_comments, &rec.comments}) {
        for (const auto& line : *lines) id.not_held += take(line) ? 0 : 1;
    }
    // Comments attached to channels have no place among the identification fields, so they count
    // as not held without being looked at.
    for (const auto& ch : rec.channels) id.not_held += ch.comments_before.size();
    return id;
}

// The header's texts as EDF holds them: ASCII (the transliterations are
// gathered for one note), each cut to its field's width (a note each).
class HeaderFields {
public:
    HeaderFields(const std::string& path, std::vector<std::string>* notes) : path_(path), notes_(notes) {}

    // Converts and remembers the change for the note that note_ascii gives later. It has to run
    // before a text is cut, since transliteration can lengthen it ("ß" becomes "ss") and since
    // width then counts characters as well as bytes.
    std::string ascii(const std::string& what, const std::string& text) {
        std::string out = edf_ascii(text);
        changed_.add(what, text, out);
        return out;
    }
    std::string cut(const std::string& what, const std::string& text, std::size_t width) {
        // Trimmed after the cut, as the cut can fall just behind a blank and leave it at the end.
        // Blanks dropped here raise no note by themselves; a text longer than width does.
        const std::string out = trimmed(text.substr(0, width));
        if (text.size() > width && notes_) {
            notes_->push_back(path_ + ": " + what + " '" + terminal_safe(text) + "' cut to " + std::to_string(width) +
                              " characters: '" + terminal_safe(out) + "'");
        }
        return out;
    }
    // A field of a signal: ASCII, left-justified (the blanks at its ends
    // are the field's padding to a reader), cut to width.
    std::string signal_field(const std::string& what, const std::string& text, std::size_t width) {
        const std::string ascii_text = ascii(what, text), out = trimmed(ascii_text);
        // Compared with the ASCII text, not the original, so that a transliteration is not
        // reported a second time as dropped blanks.
        trimmed_.add(what, ascii_text, out);
        return cut(what, out, width);
    }
    // A subfield: ASCII, spaces as '_', "X" when not known.
    std::string sub(const std::string& what, const std::string& text) {
        // Blanks separate the subfields of an identification, so one inside a value would be read
        // as the start of the next subfield: "Ann Lee" becomes "Ann_Lee". The "X" for an empty
        // value keeps the subfields behind it in their places.
        std::string s = ascii(what, text);
        std::replace(s.begin(), s.end(), ' ', '_');
        return s.empty() ? std::string("X") : s;
    }
    // Signal c's label. The label of annotation signals is reserved: a
    // channel of that name is written with a hyphen for its space.
    std::string label(const ChannelInfo& ch, std::size_t c) {
        const std::string what = "label of signal " + std::to_string(c + 1);
        std::string l = signal_field(what, ch.name, 16);
        // Tested on the finished field, after conversion, trimming and cutting, because a name
        // such as " EDF Annotations" becomes the reserved label only then. Both names are replaced
        // in both file types. The hyphen leaves the length at 15, within the 16 bytes of the
        // field.
        if (l == "EDF Annotations" || l == "BDF Annotations") {
            const std::string reserved = l;
            l = reserved.substr(0, 3) + "-Annotations";
            if (notes_) {
                notes_->push_back(path_ + ": label '" + reserved + "' is that of annotation signals: written as '" +
                                  l + "'");
            }
        }
        return l;
    }
    // The note of the transliterations, if any.
    void note_ascii() {
        // Reports what ascii and signal_field have gathered so far, so it is called once the last
        // field has been made.
        changed_.note(notes_, path_, "EDF header fields hold ASCII only");
        trimmed_.note(notes_, path_, "EDF header fields are left-justified, padded with blanks");
    }

private:
    static std::string trimmed(const std::string& s) {
        const std::size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    }

    // A reference, not a copy: the string given to the constructor must outlive this object.
    const std::string& path_;
    std::vector<std::string>* notes_;
    TextChanges changed_, trimmed_; // ASCII transliterations and blanks dropped, for the notes
};

std::string patient_identification(HeaderFields& f, const Identity& id) {
    // The order is fixed by EDF+: code, sex, birthdate, name. With just a sex and a birthdate
    // known the result is "X F 02-AUG-1951 X". The additional text comes last and may therefore
    // keep its blanks.
    std::string patient = f.sub("patient code", id.code) + " " + (id.sex.empty() ? "X" : id.sex) + " " +
                          (id.birthdate.empty() ? "X" : id.birthdate) + " " + f.sub("patient name", id.name);
    if (!id.patient_additional.empty()) patient += " " + f.ascii("patient additional", id.patient_additional);
    return patient;
}

std::string recording_identification(HeaderFields& f, const Identity& id, const StartTime& t) {
    std::string recording = "Startdate ";
    // The month is 1 to 12 whenever known is set, which keeps the index within kMonths. The year
    // is written in full here, unlike in the header's own start date.
    recording += t.known ? two(t.day) + "-" + kMonths[t.month - 1] + "-" + std::to_string(t.year) : "X";
    recording += " " + f.sub("admin code", id.admin) + " " + f.sub("technician", id.technician) + " " +
                 f.sub("equipment", id.equipment);
    if (!id.recording_additional.empty()) recording += " " + f.ascii("recording additional", id.recording_additional);
    return recording;
}

// The signal fields: each one of the nch channels, then of the annotation
// signal (annotation_samples its samples a record).
// wide: the calibration of channels of wide values (empty: 16-bit samples).
void put_signal_fields(std::string& h, HeaderFields& f, const Recording& header, std::size_t nch, EdfType type,
                       std::size_t frames_per_record, std::size_t annotation_samples,
                       const std::vector<EdfCalibration>& wide, const std::vector<EdfDigitalRange>& range) {
    std::vector<EdfCalibration> cal = wide;
    if (cal.empty()) {
        cal.resize(nch);
        for (std::size_t c = 0; c < nch; ++c) edf_calibration(header.channels[c], &cal[c]); // checked before
    }
    const auto digital = [&](std::size_t c) { return c < range.size() ? range[c] : EdfDigitalRange{}; };
    // EDF stores these fields by kind, not by signal: the labels of the whole file, then the
    // transducers, and so on. The order of the calls below is thus the file layout. Their widths,
    // 16 + 80 + 5 * 8 + 80 + 8 + 32, add up to the 256 bytes a signal takes in the header.
    const auto each = [&](const auto& field, const std::string& annotation_value, std::size_t width) {
        for (std::size_t c = 0; c < nch; ++c) put(h, field(header.channels[c], c), width);
        put(h, annotation_value, width);
    };
    const bool bdf = type == EdfType::bdf;
    const auto of = [](const char* field, std::size_t c) { return field + (" of signal " + std::to_string(c + 1)); };
    each([&](const ChannelInfo& ch, std::size_t c) { return f.label(ch, c); },
         bdf ? "BDF Annotations" : "EDF Annotations", 16);
    each([&](const ChannelInfo& ch, std::size_t c) { return f.signal_field(of("transducer", c), ch.transducer, 80); },
         "", 80);
    each([&](const ChannelInfo&,
             std::size_t c) { return f.signal_field(of("physical dimension", c), cal[c].dimension, 8); },
         "", 8);
    // The annotation signal has no physical meaning, but EDF+ wants its two physical limits to
    // differ, hence -1 and 1, and its digital limits to span the full sample range.
    each([&](const ChannelInfo&, std::size_t c) { return cal[c].physical_min; }, "-1", 8);
    each([&](const ChannelInfo&, std::size_t c) { return cal[c].physical_max; }, "1", 8);
    each([&](const ChannelInfo&, std::size_t c) { return std::to_string(digital(c).min); }, bdf ? "-8388608" : "-32768",
         8);
    each([&](const ChannelInfo&, std::size_t c) { return std::to_string(digital(c).max); }, bdf ? "8388607" : "32767",
         8);
    each([&](const ChannelInfo& ch, std::size_t c) { return f.signal_field(of("prefiltering", c), ch.prefilter, 80); },
         "", 80);
    each([&](const ChannelInfo&, std::size_t) { return std::to_string(frames_per_record); },
         std::to_string(annotation_samples), 8);
    each([&](const ChannelInfo&, std::size_t) { return std::string(); }, "", 32);
}

} // namespace

// Settles the record layout before the first sample arrives: it checks the header, picks the
// duration of a record and sizes the annotation signal. None of this can change later, because
// records go out as they fill. expected_frames is a forecast; finish accepts another length as
// long as the annotations still fit.
EdfWriter::EdfWriter(OutputSet& out, const std::string& path, const Recording& given, EdfType type,
                     std::size_t expected_frames, std::vector<std::string>* notes)
    : path_(path), type_(type), notes_(notes), nch_(static_cast<std::size_t>(given.channel_count())),
      expected_frames_(std::max<std::size_t>(expected_frames, 1)), planned_annotations_(given.annotations.size()) {
    // EDF holds the whole rate: the annotations planned where they will stand.
    const Recording moved = given.exact_rate > 0 ? header_at_whole_rate(given) : Recording{};
    const Recording& header = given.exact_rate > 0 ? moved : given;
    if (header.annotations_only()) {
        start_annotations_only(out, header);
        return;
    }
    const std::string shape = limits::recording_problem(header.rate, header.channel_count());
    if (!shape.empty()) throw Error(path + ": " + shape);
    check_header(header);
    // The first record's timekeeping TAL carries the start's fraction of a
    // second; onsets count from the whole second of the header's start.
    subsecond_ = start_of(header).subsecond;
    const auto rate = static_cast<std::size_t>(header.rate);
    // Plan with the longest TAL each annotation can take (the onsets of a
    // stream shift before they are written).
    std::vector<std::uint32_t> lengths;
    lengths.reserve(header.annotations.size() + 1);
    const auto longest = [](const Annotation& a) {
        Annotation widest = a;
        widest.text = annotation_utf8(edf_annotation_text(a));
        // Seven decimals are as fine as a tick, and the extra second covers the shift by the
        // start's fraction: 9.5 s is measured as 10.1234567 s, with the digit it gains by passing
        // 10. A negative duration stands for none and is left alone.
        const auto whole = [](double s) { return std::floor(std::fabs(s)) + 1.1234567; };
        widest.onset = std::copysign(whole(a.onset), a.onset < 0 ? -1.0 : 1.0);
        if (a.duration >= 0) widest.duration = whole(a.duration);
        return static_cast<std::uint32_t>(annotation_tal(widest).size());
    };
    for (const auto& a : header.annotations) lengths.push_back(longest(a));
    // Planned even though the last record may turn out full and need no end mark: how many frames
    // will come is not certain yet.
    Annotation end{static_cast<double>(std::max<std::size_t>(expected_frames, 1)) / header.rate, -1.0, kEdfEndMark};
    lengths.push_back(longest(end));
    // Records of one second, or shorter ones (a divisor of the rate and of
    // 10^6 us, so that the duration is exact) where a second would exceed
    // the 61,440 bytes EDF recommends; where no duration keeps to that, the
    // longest that keeps to the readers' record size, with a note.
    const std::size_t frames = std::max<std::size_t>(expected_frames, 1);
    // No record length is chosen yet, so this tests the number of samples; the number of records
    // is tested for each candidate below.
    check_length(frames);
    // Tries the durations from longest to shortest and takes the first that fits. For 12 channels
    // at 8000 Hz in BDF, 1, 1/2 and 1/4 s need 288,000, 144,000 and 72,000 bytes; 1/5 s has 1600
    // frames and 57,600 bytes, which leaves 3,840 of the advised 61,440 for annotations.
    const auto choose = [&](std::size_t max_bytes) {
        for (std::size_t parts = 1; parts <= rate && parts <= 1000000; ++parts) {
            if (rate % parts != 0 || 1000000 % parts != 0) continue;
            const std::size_t per_record = rate / parts;
            const std::size_t signal_bytes = per_record * nch_ * sample_bytes(type);
            if (signal_bytes >= max_bytes) continue;
            const std::size_t records = (frames + per_record - 1) / per_record;
            if (records > kMaxRecords) return false; // shorter records only make more
            AnnotationLayout layout;
            if (!plan_annotations(lengths, records, subsecond_, kTicksPerSecond / static_cast<long long>(parts),
                                  sample_bytes(type), max_bytes - signal_bytes, &layout)) {
                // Shorter records leave more room beside the signals and there are more of them to
                // share the annotations, so the next divisor may still fit.
                continue;
            }
            // The members are set on success alone, which is why a frames_per_record_ of 0 further
            // down means that no layout was found.
            frames_per_record_ = per_record;
            record_ticks_ = kTicksPerSecond / static_cast<long long>(parts);
            signal_bytes_ = signal_bytes;
            annotation_bytes_ = layout.bytes;
            return true;
        }
        return false;
    };
    // The second choose must run whether or not notes are wanted, as it sets the layout; that is
    // why notes_ is tested last in the condition.
    if (!choose(kAdvisedRecordBytes) && choose(max_record_bytes(type)) && notes_) {
        // The shortest exact duration: 1 / gcd(rate, 10^6) s.
        std::size_t shortest = rate;
        // Going down, the first common divisor is the greatest. At 44,100 Hz it is 100, so the
        // shortest record holds 441 frames.
        for (std::size_t parts = std::min<std::size_t>(rate, 1000000); parts >= 1; --parts) {
            if (rate % parts == 0 && 1000000 % parts == 0) {
                shortest = rate / parts;
                break;
            }
        }
        // Tells the two causes apart. With 70 channels of 16 bits at 44,100 Hz even the shortest
        // record takes 441 * 70 * 2 = 61,740 bytes, so the rate is the reason; if the shortest
        // would keep below the limit, it is the annotations.
        const bool by_rate = shortest * nch_ * sample_bytes(type) >= kAdvisedRecordBytes;
        notes_->push_back(path + ": data records of " + edf_figure(static_cast<double>(record_ticks_) / kTicksPerSecond) +
                          " s, " + std::to_string(signal_bytes_ + annotation_bytes_) + " bytes each, more than the " +
                          std::to_string(kAdvisedRecordBytes) + " EDF recommends: " +
                          (by_rate ? "at " + std::to_string(rate) + " Hz no shorter record holds a whole number of "
                                     "frames in a duration exact to the microsecond"
                                   : std::string("the annotations need more room than shorter records leave")));
    }
    // Thrown before start_file, so a recording that cannot be laid out adds no file to the output
    // set.
    if (frames_per_record_ == 0) {
        throw Error(path + ": " + plural(nch_, "channel") + " at " + std::to_string(rate) + " Hz with " +
                    plural(header.annotations.size(), "annotation") + " need data records beyond the " +
                    std::to_string(max_record_bytes(type)) + " bytes EDF readers take (or more than " +
                    std::to_string(kMaxRecords) + " of them)");
    }
    start_file(out);
}

void EdfWriter::start_file(OutputSet& out) {
    record_.assign(signal_bytes_ + annotation_bytes_, 0);
    file_ = &out.add(path_);
    // 256 bytes for the file, 256 for each channel and 256 for the annotation signal: 3584 for 12
    // channels. The space is filled with blanks now, because the number of records is known at the
    // end, when finish writes the real header over it.
    header_bytes_ = 256 * (nch_ + 2);
    const std::string blank(header_bytes_, ' ');
    file_->write(blank.data(), blank.size());
}

// EDF+ allows a file of annotations alone: one data record of duration 0
// whose annotation signal holds them all.
void EdfWriter::start_annotations_only(OutputSet& out, const Recording& header) {
    check_header(header);
    subsecond_ = start_of(header).subsecond;
    std::vector<std::uint32_t> lengths;
    lengths.reserve(header.annotations.size());
    for (const auto& a : header.annotations) {
        // Measured with the onsets shifted as finish will write them, not with the widest form the
        // constructor uses for streams. There is no end mark, as there are no frames to pad.
        Annotation shifted{a.onset + static_cast<double>(subsecond_) / kTicksPerSecond, a.duration,
                           annotation_utf8(edf_annotation_text(a))};
        lengths.push_back(static_cast<std::uint32_t>(annotation_tal(shifted).size()));
    }
    AnnotationLayout layout;
    // One record of duration 0 and no signal bytes, so the annotations may take up the whole size
    // the readers accept.
    if (!plan_annotations(lengths, 1, subsecond_, 0, sample_bytes(type_), max_record_bytes(type_), &layout)) {
        throw Error(path_ + ": " + plural(header.annotations.size(), "annotation") + " need a data record beyond the " +
                    std::to_string(max_record_bytes(type_)) + " bytes EDF readers take");
    }
    annotation_bytes_ = layout.bytes;
    start_file(out);
}

void EdfWriter::check_length(std::size_t frames) const {
    // The reader holds at most 2^31 samples; the header counts records in
    // eight digits.
    if (static_cast<double>(frames) * static_cast<double>(nch_) > 2147483648.0) {
        throw Error(path_ + ": " + plural(frames, "frame") + " of " + plural(nch_, "channel") +
                    ": more than the 2^31 samples ecgtool reads from EDF");
    }
    // Skipped while the constructor has not chosen a record length, which also avoids a division
    // by zero. A partly filled record counts as a whole one.
    if (frames_per_record_ > 0 && (frames + frames_per_record_ - 1) / frames_per_record_ > kMaxRecords) {
        throw Error(path_ + ": more than the " + std::to_string(kMaxRecords) + " data records an EDF header counts");
    }
}

// Why the TALs of the end do not fit the annotation signal sized when the
// file was opened, and what to do.
std::string EdfWriter::annotations_overflow(const std::vector<std::uint32_t>& tal_lengths,
                                            std::size_t annotations) const {
    AnnotationLayout need;
    // Plans once more with the room the readers would allow, to name the size that would have been
    // enough. The min keeps the unsigned difference from wrapping below zero.
    const std::size_t readers = max_record_bytes(type_) - std::min(signal_bytes_, max_record_bytes(type_));
    const bool possible = plan_annotations(tal_lengths, records_, subsecond_, record_ticks_, sample_bytes(type_),
                                           readers, &need);
    std::string what;
    // With neither annotations nor an end mark, what did not fit is the time stamp each record
    // carries.
    if (tal_lengths.empty()) {
        what = "the time stamps of the " + plural(records_, "data record") + " need ";
    } else {
        what = plural(tal_lengths.size(), "annotation");
        // One length more than there are annotations means that finish added the end mark.
        if (tal_lengths.size() > annotations) what += annotations == 0 ? " (the end mark)" : " (with the end mark)";
        what += tal_lengths.size() == 1 ? " needs " : " need ";
    }
    what += possible ? std::to_string(need.bytes) + " bytes" : "more than the " + std::to_string(readers) + " bytes";
    return what + " in the annotation signal of a data record, which holds " + std::to_string(annotation_bytes_) +
           ": its size was fixed when the file was opened, for " + plural(expected_frames_, "frame") + " and " +
           plural(planned_annotations_, "annotation") + ", and " + plural(frames_, "frame") + " and " +
           plural(annotations, "annotation") +
           " came (write the recording to another format first and convert that to EDF+, which knows its length)";
}

// Run in the constructor, so that a bad header fails before a file is added, and again in finish,
// whose Recording is a separate argument and may hold annotations that came since. Annotation
// texts are tested in the form in which they are written.
void EdfWriter::check_header(const Recording& header) const {
    for (const auto& ch : header.channels) {
        EdfCalibration c;
        const std::string problem = edf_calibration(ch, &c);
        if (!problem.empty()) throw Error(path_ + ": channel '" + ch.name + "': " + problem);
    }
    for (std::size_t i = 0; i < header.annotations.size(); ++i) {
        Annotation as_written = header.annotations[i];
        as_written.text = edf_annotation_text(as_written);
        const std::string problem = annotation_problem(as_written);
        if (!problem.empty()) throw Error(path_ + ": annotation " + std::to_string(i + 1) + ": " + problem);
    }
}

// Takes samples frame by frame and stores them signal by signal, as a data record needs them. With
// 100 frames a record and 2 bytes a sample, channel 1 of frame 3 goes to byte (1 * 100 + 3) * 2 =
// 206. channel_ and in_record_ keep the place between calls.
void EdfWriter::put_value(std::int32_t value) {
    const std::size_t bps = sample_bytes(type_);
    const std::size_t c = channel_++;
    // Shifting the unsigned form gives the two's complement bytes, lowest first: -2 is stored as
    // FE FF, and as FE FF FF in BDF.
    const auto v = static_cast<std::uint32_t>(value);
    std::uint8_t* at = record_.data() + (c * frames_per_record_ + in_record_) * bps;
    at[0] = static_cast<std::uint8_t>(v), at[1] = static_cast<std::uint8_t>(v >> 8);
    if (bps == 3) at[2] = static_cast<std::uint8_t>(v >> 16);
    if (channel_ == nch_) {
        channel_ = 0;
        ++frames_;
        if (++in_record_ == frames_per_record_) {
            // Tested before the record is written, so a stream that has grown too long stops here.
            check_length(frames_);
            flush_record();
        }
    }
}

// count is in samples, not frames, and a call may end in the middle of a frame; the next one goes
// on with the following channel. finish refuses a frame left incomplete.
void EdfWriter::write(const std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) put_value(samples[i]);
}

// Writes the wide samples, or returns false with nothing written so that the caller can fall back
// on write. For this to hold, every check comes before the first put_value. It must be the first
// output of the writer, since one calibration applies to the whole file.
bool EdfWriter::write_wide(const Recording& rec) {
    if (type_ != EdfType::bdf || rec.wide_samples.empty() || rec.wide_channels.size() != nch_ || frames_ != 0 ||
        channel_ != 0) {
        return false;
    }
    // Each pair starts at the opposite ends of the 24-bit range, so the first sample of a channel
    // replaces both. Samples are interleaved, hence i % nch_ for the channel.
    std::vector<long> lowest(nch_, 8388607), highest(nch_, -8388608);
    for (std::size_t i = 0; i < rec.wide_samples.size(); ++i) {
        const std::int32_t v = rec.wide_samples[i];
        if (v < -8388608 || v > 8388607) return false; // a gap (INT32_MIN) too
        lowest[i % nch_] = std::min<long>(lowest[i % nch_], v);
        highest[i % nch_] = std::max<long>(highest[i % nch_], v);
    }
    std::vector<EdfCalibration> calibration(nch_);
    std::vector<EdfDigitalRange> range(nch_);
    for (std::size_t c = 0; c < nch_; ++c) {
        if (!edf_wide_calibration(rec.wide_channels[c], lowest[c], highest[c], &calibration[c], &range[c]))
            return false;
    }
    // Kept once every channel has passed: header_text takes a filled wide_calibration_ as the sign
    // that the file holds wide samples.
    wide_calibration_ = std::move(calibration);
    wide_range_ = std::move(range);
    for (const std::int32_t v : rec.wide_samples) put_value(v);
    return true;
}

// Writes the record with its time stamp as the sole annotation; finish puts the others in later.
// With a fraction of 3,457,000 ticks and records of 2,000,000, the third starts at 7,457,000
// ticks, or 0.7457 s. The signal bytes are not cleared and keep their old samples until new ones
// replace them.
void EdfWriter::flush_record() {
    const long long start = subsecond_ + static_cast<long long>(records_) * record_ticks_;
    std::fill(record_.begin() + static_cast<std::ptrdiff_t>(signal_bytes_), record_.end(), 0);
    const std::string tk = timekeeping_tal(start);
    std::copy(tk.begin(), tk.end(), record_.begin() + static_cast<std::ptrdiff_t>(signal_bytes_));
    file_->write(record_.data(), record_.size());
    ++records_;
    in_record_ = 0;
}

// The steps depend on each other: the last record is filled and written, which settles records_;
// the annotations are then spread over the records and written into them; the header, which states
// the number of records, comes last. Committing the output set is left to the caller.
void EdfWriter::finish(const Recording& given) {
    // EDF holds the whole rate: each annotation moved with its frame.
    const Recording moved = given.exact_rate > 0 ? header_at_whole_rate(given) : Recording{};
    const Recording& header = given.exact_rate > 0 ? moved : given;
    if (channel_ != 0) throw Error(path_ + ": a frame is incomplete");
    if (nch_ == 0) {
        if (!header.annotations_only()) throw Error(path_ + ": no channels to write");
        flush_record(); // the one record of an annotations-only file
    } else if (frames_ == 0) {
        throw Error(path_ + ": no frames to write");
    }
    check_header(header);
    // Taken before flush_record resets in_record_. With 200 frames a record, 1050 frames leave 50
    // in the sixth and padded is 150.
    const std::size_t padded = in_record_ ? frames_per_record_ - in_record_ : 0;
    if (padded) {
        // The last frame fills the record.
        const std::size_t bps = sample_bytes(type_);
        for (std::size_t c = 0; c < nch_; ++c) {
            std::uint8_t* row = record_.data() + c * frames_per_record_ * bps;
            // Without this the rest of the row would still hold samples of the record before.
            // frames_ is not raised, so the end mark falls right after the last real frame.
            for (std::size_t k = in_record_; k < frames_per_record_; ++k) {
                std::copy_n(row + (in_record_ - 1) * bps, bps, row + k * bps);
            }
        }
        flush_record();
    }

    // The annotations (texts made fit for EDF+), then the end mark; each TAL
    // is made where it is needed, so that no second list is held.
    const std::size_t count = header.annotations.size() + (padded ? 1 : 0);
    // The end mark's onset as written (from the whole second of the start).
    Annotation end_mark{static_cast<double>(frames_) / header.rate + static_cast<double>(subsecond_) / kTicksPerSecond,
                        -1.0, kEdfEndMark};
    // Makes the TAL of annotation i, or of the end mark when i is past the list. The first pass
    // gives changes to gather the repairs; later passes give null, so that no repair is counted
    // twice. end_mark is captured by reference, so a shorter onset set below is seen here.
    const auto tal_of = [&](std::size_t i, TextChanges* changes) {
        const Annotation& a = i < header.annotations.size() ? header.annotations[i] : end_mark;
        const std::string text = edf_annotation_text(a);
        // The end mark's onset already includes the start's fraction and must not be shifted
        // again.
        const double shift = &a == &end_mark ? 0.0 : static_cast<double>(subsecond_) / kTicksPerSecond;
        Annotation shifted{a.onset + shift, a.duration, annotation_utf8(text)};
        const std::string problem = annotation_problem(shifted);
        if (!problem.empty()) throw Error(path_ + ": annotation \"" + a.text.substr(0, 40) + "\": " + problem);
        if (changes) {
            changes->add("annotation " + std::to_string(i + 1) + " at " + format_number(a.onset) + " s", text,
                         shifted.text);
        }
        return annotation_tal(shifted);
    };
    std::vector<std::uint32_t> lengths(count);
    TextChanges repaired(5);
    for (std::size_t i = 0; i < count; ++i) lengths[i] = static_cast<std::uint32_t>(tal_of(i, &repaired).size());
    AnnotationLayout layout;
    const auto plan = [&] {
        return plan_annotations(lengths, records_, subsecond_, record_ticks_, sample_bytes(type_), annotation_bytes_,
                                &layout);
    };
    // The annotation signal was sized for the frames expected; a stream that
    // ran longer can give the end mark more digits than planned. Its onset
    // then takes the fewest decimals that still name its frame (the reader
    // rounds to the nearest one).
    if (!plan() && padded) {
        const long long exact = annotation_ticks(end_mark.onset);
        // Goes from whole seconds to ever finer units. At 360 Hz, frame 3,600,001 lies at
        // 10000.0027778 s: 10000.00 would name frame 3,600,000, but 10000.003 gives 3,600,001.08,
        // which rounds to the right one, so three decimals do instead of seven. The start's
        // fraction is taken off for the test, as frames count from the first sample.
        for (long long unit = kTicksPerSecond; unit >= 1; unit /= 10) {
            const long long ticks = (exact + unit / 2) / unit * unit;
            const double onset = static_cast<double>(ticks - subsecond_) / kTicksPerSecond;
            if (std::llround(onset * header.rate) == static_cast<long long>(frames_)) {
                end_mark.onset = static_cast<double>(ticks) / kTicksPerSecond;
                break;
            }
        }
        lengths.back() = static_cast<std::uint32_t>(tal_of(count - 1, nullptr).size());
    }
    // Planned again with the end mark's new length; if nothing was shortened, this repeats the
    // first result.
    if (!plan()) throw Error(path_ + ": " + annotations_overflow(lengths, header.annotations.size()));
    std::vector<std::uint8_t> block(annotation_bytes_);
    for (std::size_t r = 0; r < records_; ++r) {
        // first[r] up to, but not including, first[r + 1] are the annotations of record r. A
        // record without any keeps the time stamp flush_record gave it and needs no second write.
        if (layout.first[r] == layout.first[r + 1]) continue;
        // The block replaces the whole annotation signal of the record, so the time stamp has to
        // be made again and come first.
        std::string tals = timekeeping_tal(subsecond_ + static_cast<long long>(r) * record_ticks_);
        for (std::size_t i = layout.first[r]; i < layout.first[r + 1]; ++i) tals += tal_of(i, nullptr);
        std::fill(block.begin(), block.end(), 0);
        std::copy(tals.begin(), tals.end(), block.begin());
        // For 12 channels, records of 60,000 bytes and 57,600 of them signals, the block of record
        // 2 is at 3584 + 120,000 + 57,600 = 181,184. The product is taken in 64 bits, as files can
        // pass 4 GB.
        const std::uint64_t at = header_bytes_ + static_cast<std::uint64_t>(r) * record_.size() + signal_bytes_;
        file_->write_at(at, block.data(), block.size());
    }
    const std::string head = header_text(header);
    file_->write_at(0, head.data(), head.size());

    if (notes_) {
        repaired.note(notes_, path_,
                      plural(repaired.count(), "annotation") +
                          " not valid UTF-8 or holding control characters other than tab, line feed and carriage "
                          "return (EDF+ annotations hold none; 0, 20 and 21 delimit them): U+FFFD in their place");
        if (header.annotators.size() > 1) {
            notes_->push_back(path_ + ": the annotations of " + plural(header.annotators.size(), "annotator") +
                              " share the annotation signal: which annotator gave each is not kept");
        }
        if (padded) {
            notes_->push_back(path_ + ": " + plural(padded, "frame") +
                              " of padding fill the last data record; the annotation \"" + kEdfEndMark +
                              "\" marks the end");
        }
    }
}

// Builds the header from the final counts, so it is called after the last record is out. Its fixed
// part, 8 + 80 + 80 + 8 + 8 + 8 + 44 + 8 + 8 + 4, is 256 bytes, and the signal fields fill the
// rest of header_bytes_.
std::string EdfWriter::header_text(const Recording& header) const {
    const StartTime t = start_of(header);
    const Identity id = identity_of(header);
    HeaderFields f(path_, notes_);
    const std::string patient = patient_identification(f, id);
    const std::string recording = recording_identification(f, id, t);

    std::string h;
    h.reserve(header_bytes_);
    if (type_ == EdfType::bdf) {
        // The one byte 0xFF and seven characters fill the same 8 bytes as the version field of
        // EDF.
        h += '\xFF';
        put(h, "BIOSEMI", 7);
    } else {
        put(h, "0", 8);
    }
    // The 80-byte limit applies to the joined subfields, so a long code or name costs the text at
    // the end.
    put(h, f.cut("patient identification", patient, 80), 80);
    put(h, f.cut("recording identification", recording, 80), 80);
    // EDF+: an unknown start is 01.01.85 00.00.00 with "Startdate X".
    put(h, two(t.day) + "." + two(t.month) + "." + two(t.year), 8);
    put(h, two(t.hour) + "." + two(t.minute) + "." + two(t.second), 8);
    put(h, std::to_string(header_bytes_), 8);
    put(h, type_ == EdfType::bdf ? "BDF+C" : "EDF+C", 44);
    put(h, std::to_string(records_), 8);
    put(h, edf_figure(static_cast<double>(record_ticks_) / kTicksPerSecond), 8);
    put(h, std::to_string(nch_ + 1), 4);
    // The annotation signal is counted in samples like the others: 2400 bytes are 800 samples in
    // BDF.
    put_signal_fields(h, f, header, nch_, type_, frames_per_record_, annotation_bytes_ / sample_bytes(type_),
                      wide_calibration_, wide_range_);

    f.note_ascii();
    if (notes_) {
        if (!t.known) {
            notes_->push_back(path_ + ": start " + (header.base_time.empty() ? "not known" : "out of EDF's range") +
                              ", written as EDF+'s unknown start (Startdate X, 01.01.85 00.00.00)");
        }
        if (id.not_held) {
            notes_->push_back(path_ + ": " + plural(id.not_held, "header comment line") +
                              " not written (EDF+ holds only its identification fields)");
        }
    }
    return h;
}

// Adds a complete recording to the set without committing it. The length is known, so the plan
// made by the constructor is for the frames that really come.
void add_edf(OutputSet& out, const std::string& path, const Recording& rec, EdfType type,
             std::vector<std::string>* notes) {
    // Refused here, before a file is added, because the constructor plans a forecast of 0 frames
    // as 1.
    if (rec.frames() == 0 && !rec.annotations_only()) throw Error(path + ": no frames to write");
    EdfWriter w(out, path, rec, type, rec.frames(), notes);
    // Wide samples go first where the file type and the values allow it; otherwise the 16-bit ones
    // are written, also into a BDF file.
    if (!w.write_wide(rec)) w.write(rec.samples.data(), rec.samples.size());
    w.finish(rec);
}

void write_edf(const std::string& path, const Recording& rec, EdfType type, std::vector<std::string>* notes) {
    OutputSet out;
    add_edf(out, path, rec, type, notes);
    // Reached if nothing above has thrown, so a failed recording is not committed.
    out.commit();
}

} // namespace ecgtool
