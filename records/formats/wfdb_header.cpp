/*
 * Turns the text of a WFDB header into a WfdbHeader and works out record paths and names; it opens
 * no file itself. parse_wfdb_header goes through the text line by line: the first line that is
 * neither blank nor a comment is the record line, which sizes the signal or segment vector, and
 * the lines after it fill that vector in order. A line that cannot be parsed throws an Error with
 * the origin and line number, while surplus lines and a wrong total of segment frames only add a
 * warning. Checks that need the whole header, such as how signals share a file, run after the last
 * line.
 */
#include "records/formats/wfdb.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "records/base/decimal.hpp"
#include "records/base/error.hpp"
#include "records/base/text_parse.hpp"
#include "records/formats/wfdb_signal_formats.hpp"

namespace ecgtool {

namespace {

// The result is a view into the caller's text, so it lives no longer than that text. A carriage
// return is dropped at the end only, which lets headers with CRLF line ends through.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool printable(std::string_view s) {
    // Reading bytes as unsigned keeps those from 0x80 up, such as UTF-8 in a comment or signal
    // name, from looking negative and failing the test against 0x20.
    for (unsigned char c : s) {
        if (c < 0x20 && c != '\t') return false;
    }
    return true;
}

// Carries the place of an error to the field parsers, which call it like a function. As the call
// never returns, they may dereference an optional straight after testing it. The origin is held by
// reference and must outlive the object; parse_wfdb_header makes a new one for each line.
class LineError {
public:
    LineError(const std::string& origin, int line) : origin_(origin), line_(line) {}
    [[noreturn]] void operator()(const std::string& problem) const {
        throw Error(origin_ + ": line " + std::to_string(line_) + ": " + problem);
    }

private:
    const std::string& origin_;
    int line_;
};

// The value is compared with lo and hi while still wide, so the final cast loses nothing as long
// as the caller's bounds fit an int. Text that is no integer and a number out of range give
// different messages.
int int_field(std::string_view s, long long lo, long long hi, const char* what, const LineError& fail) {
    const auto v = parse_integer(s);
    if (!v) fail(std::string("bad ") + what + " '" + std::string(s) + "'");
    if (*v < lo || *v > hi) fail(std::string(what) + " " + std::string(s) + " out of range");
    return static_cast<int>(*v);
}

} // namespace

// Time "[[HH:]MM:]SS[.sss]" and date "DD/MM/YYYY" of the record line.
bool wfdb_time_text(std::string_view s) {
    // Tests length, characters and the two ends only. The record line's text is then stored as
    // written, not converted to a number.
    if (s.empty() || s.size() > 16) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == ':' || c == '.')) return false;
    }
    return s.front() != ':' && s.back() != ':' && s.back() != '.';
}

bool wfdb_date_text(std::string_view s) {
    // 1/2/1990 has 8 characters and 01/02/1990 has 10, so these bounds leave room for a day and
    // month of one or two digits with a four-digit year.
    if (s.size() < 8 || s.size() > 10) return false;
    int slashes = 0;
    for (char c : s) {
        if (c == '/') ++slashes;
        else if (c < '0' || c > '9') return false;
    }
    return slashes == 2;
}

namespace {

// "FS[/CFREQ[(BASE)]]"; a frame rate need not be a whole number (62.4725).
void parse_frequencies(std::string_view text, WfdbHeader& h, const LineError& fail) {
    std::string_view fs = text.substr(0, text.find('/'));
    const auto rate = parse_number(fs);
    if (!rate || *rate <= 0) fail("bad sampling frequency '" + std::string(text) + "'");
    if (*rate > kMaxRate) fail("sampling frequency " + std::string(fs) + " above " + std::to_string(kMaxRate) + " Hz");
    h.frequency = *rate;
    // The whole-number rate is rounded and never below 1: 62.4725 gives 62 and 0.3 gives 1. Code
    // that needs the exact value must use frequency.
    h.rate = std::max(1, static_cast<int>(std::lround(*rate)));
    if (fs.size() == text.size()) return;
    std::string_view cf = text.substr(fs.size() + 1);
    const std::size_t paren = cf.find('(');
    if (paren != std::string_view::npos) {
        if (cf.back() != ')') fail("bad base counter in '" + std::string(text) + "'");
        // For 720(10) the parenthesis is at 3 and the size is 7, so 7 - 3 - 2 = 2 characters are
        // taken from position 4: 10.
        const auto base = parse_number(cf.substr(paren + 1, cf.size() - paren - 2));
        if (!base) fail("bad base counter in '" + std::string(text) + "'");
        h.base_counter = *base;
        // Tells a base counter of 0 written in the header from one left out.
        h.base_counter_given = true;
        cf = cf.substr(0, paren);
    }
    const auto freq = parse_number(cf);
    if (!freq || *freq <= 0) fail("bad counter frequency in '" + std::string(text) + "'");
    h.counter_frequency = *freq;
}

// Limit of the segments of a multi-segment record.
constexpr int kMaxSegments = 1 << 20;

// Fields are NAME[/SEGMENTS] SIGNALS [FREQUENCIES [SAMPLES [TIME [DATE]]]], each optional one
// needing those before it. The segments or signals vector gets its declared size here, and
// parse_wfdb_header later counts the described lines against that size.
void parse_record_line(std::string_view line, WfdbHeader& h, const LineError& fail) {
    const auto f = split_fields(line);
    std::string_view name = f[0].text;
    const std::size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
        // The name 100/3 declares record 100 with 3 segments; the limit is checked before the
        // vector is resized.
        const int segments = int_field(name.substr(slash + 1), 1, kMaxSegments, "number of segments", fail);
        h.multi_segment = true;
        h.segments.resize(static_cast<std::size_t>(segments));
        name = name.substr(0, slash);
    }
    h.record = std::string(name);
    if (f.size() < 2) fail("record line lacks the number of signals");
    const int nsig = int_field(f[1].text, 0, 1 << 30, "number of signals", fail);
    // A record of no signals holds annotations alone (its frequency is
    // theirs); a multi-segment record needs its segments' signals.
    if (nsig == 0 && h.multi_segment) fail("record has no signals");
    // Stands before the resize below, so a huge declared count is refused before memory is taken
    // for it.
    if (nsig > kMaxSignals) fail("more than " + std::to_string(kMaxSignals) + " signals");
    // A multi-segment record's signals are those of its segments.
    if (!h.multi_segment) h.signals.resize(static_cast<std::size_t>(nsig));
    // Set before the optional third field is parsed, which then overwrites both values.
    h.rate = 250; // the format's default
    h.frequency = 250;
    if (f.size() >= 3) parse_frequencies(f[2].text, h, fail);
    if (f.size() >= 4) {
        const auto n = parse_integer(f[3].text);
        if (!n || *n < 0) fail("bad number of samples '" + std::string(f[3].text) + "'");
        h.frames = *n;
        // A declared length of 0 counts as not given, so segments_checked does not compare it with
        // the segments' sum.
        h.frames_known = *n > 0;
    }
    if (f.size() >= 5) {
        if (!wfdb_time_text(f[4].text)) fail("bad base time '" + std::string(f[4].text) + "'");
        h.base_time = std::string(f[4].text);
    }
    if (f.size() >= 6) {
        if (!wfdb_date_text(f[5].text)) fail("bad base date '" + std::string(f[5].text) + "'");
        h.base_date = std::string(f[5].text);
    }
    if (f.size() >= 7) fail("unexpected field '" + std::string(f[6].text) + "' after the base date");
}

// "NAME FRAMES" of a multi-segment record.
void parse_segment_line(std::string_view line, WfdbSegment& seg, const LineError& fail) {
    const auto f = split_fields(line);
    if (f.size() != 2) fail("a segment line is a record name and its number of frames");
    seg.record = std::string(f[0].text);
    // Zero passes here because it is allowed for the first segment; segments_checked knows the
    // position and refuses it elsewhere.
    const auto n = parse_integer(f[1].text);
    if (!n || *n < 0) fail("bad number of frames '" + std::string(f[1].text) + "' of segment " + seg.record);
    seg.frames = *n;
}

// Parses GAIN[(BASELINE)][/UNITS] from the back. For 200(1024)/mV the units mV are cut off first,
// then 1024 is taken from between the parentheses, and 200 remains as the gain. Cutting the units
// first makes the closing parenthesis the last character, which the baseline check relies on.
void parse_gain(std::string_view s, WfdbSignal& sig, bool& baseline_given, const LineError& fail) {
    const std::size_t slash = s.find('/');
    if (slash != std::string_view::npos) {
        sig.info.units = std::string(s.substr(slash + 1));
        if (sig.info.units.empty()) fail("empty units in '" + std::string(s) + "'");
        s = s.substr(0, slash);
    }
    const std::size_t paren = s.find('(');
    if (paren != std::string_view::npos) {
        if (s.back() != ')') fail("bad baseline in gain field '" + std::string(s) + "'");
        sig.info.baseline =
            int_field(s.substr(paren + 1, s.size() - paren - 2), -2147483647, 2147483647, "baseline", fail);
        // Keeps parse_signal_line from replacing this baseline with the ADC zero.
        baseline_given = true;
        s = s.substr(0, paren);
    }
    const auto gain = parse_number(s);
    if (!gain || *gain < 0) fail("bad gain '" + std::string(s) + "'");
    sig.info.gain = *gain;
}

// Only the file and format are required; later fields are read by position, and a missing one
// leaves the default. The format's suffixes are peeled off from the right: 212x2:3+24 gives offset
// 24, then skew 3, then 2 samples per frame, and leaves 212. Changing that order would leave a
// later suffix inside the number being parsed.
void parse_signal_line(std::string_view line, WfdbSignal& sig, const LineError& fail) {
    const auto f = split_fields(line);
    sig.file = std::string(f[0].text);
    if (sig.file == "-") fail("signals on standard input are not supported");
    if (f.size() < 2) fail("signal line lacks the format");
    // "FORMAT[xSPF][:SKEW][+OFFSET]"
    std::string_view fmt = f[1].text;
    const std::size_t plus = fmt.find('+');
    if (plus != std::string_view::npos) {
        const auto off = parse_integer(fmt.substr(plus + 1));
        if (!off || *off < 0) fail("bad byte offset in '" + std::string(fmt) + "'");
        sig.offset = *off;
        fmt = fmt.substr(0, plus);
    }
    // A format of digits alone makes the search return npos, which min turns into the length.
    const std::size_t digits = std::min(fmt.find_first_not_of("0123456789"), fmt.size());
    if (digits == 0) fail("bad signal format '" + std::string(fmt) + "'");
    const std::size_t colon = fmt.find(':', digits);
    if (colon != std::string_view::npos) {
        sig.skew = int_field(fmt.substr(colon + 1), 0, 1 << 30, "skew", fail);
        fmt = fmt.substr(0, colon);
    }
    const std::size_t times = fmt.find('x', digits);
    if (times != std::string_view::npos) {
        sig.samples_per_frame = int_field(fmt.substr(times + 1), 1, kMaxSamplesPerFrame, "samples per frame", fail);
        fmt = fmt.substr(0, times);
    }
    const auto format = parse_integer(fmt);
    if (!format) fail("bad signal format '" + std::string(fmt) + "'");
    // The range test comes before the cast, so a number too large for int cannot wrap into a known
    // format. Format 0 skips the lookup and is accepted below without a table entry.
    const WfdbSignalFormat* known =
        *format > 0 && *format < 1000 ? find_wfdb_signal_format(static_cast<int>(*format)) : nullptr;
    if (*format != 0 && !known) {
        fail("unsupported signal format " + std::string(fmt) + " (" + wfdb_signal_formats_read() + ")");
    }
    sig.format = known ? known->code : 0;
    // Resolution and units are defaults that the gain and resolution fields may overwrite, so they
    // must be set before those are parsed.
    sig.info.adc_resolution = known ? known->bits : 12;
    sig.info.units = "mV";
    bool baseline_given = false;
    if (f.size() >= 3) parse_gain(f[2].text, sig, baseline_given, fail);
    if (f.size() >= 4) sig.info.adc_resolution = int_field(f[3].text, 0, 32, "ADC resolution", fail);
    if (f.size() >= 5) sig.info.adc_zero = int_field(f[4].text, -2147483647, 2147483647, "ADC zero", fail);
    // Has to follow the ADC zero field, whose value becomes the baseline when the gain field names
    // none.
    if (!baseline_given) sig.info.baseline = sig.info.adc_zero;
    if (f.size() >= 6) sig.init_value = int_field(f[5].text, -2147483647, 2147483647, "initial value", fail);
    if (f.size() >= 7) {
        sig.checksum = int_field(f[6].text, -2147483647, 2147483647, "checksum", fail);
        // Tells a stored checksum of 0 from a header without one.
        sig.has_checksum = true;
    }
    if (f.size() >= 8) {
        // Only devices need reading in blocks; for files it is kept as read.
        sig.info.block_size = int_field(f[7].text, 0, 2147483647, "block size", fail);
    }
    // The name is the rest of the line after the eighth field, not the ninth field alone, so a
    // name with spaces stays whole.
    if (f.size() >= 9) sig.info.name = std::string(trim(line.substr(f[7].end)));
}

// The segment lines of a multi-segment record, checked: as many as
// declared, a length that is their sum.
WfdbHeader segments_checked(WfdbHeader h, const std::string& origin, std::size_t described, std::size_t ignored) {
    if (described < h.segments.size()) {
        throw Error(origin + ": header declares " + std::to_string(h.segments.size()) + " segments but lists " +
                    std::to_string(described));
    }
    if (ignored) {
        h.warnings.push_back(origin + ": " + std::to_string(ignored) + " segment line" + (ignored == 1 ? "" : "s") +
                             " beyond the " + std::to_string(h.segments.size()) + " declared ignored");
    }
    long long total = 0;
    for (std::size_t i = 0; i < h.segments.size(); ++i) {
        const WfdbSegment& seg = h.segments[i];
        // Only the first segment may be empty; wfdb_summary reports a record that starts with one
        // as variable layout.
        if (seg.frames == 0 && i != 0) throw Error(origin + ": segment " + seg.record + " has no frames");
        if (seg.record == h.record) throw Error(origin + ": segment " + seg.record + " names the record itself");
        total += seg.frames;
        if (total > (1LL << 40)) throw Error(origin + ": segments too long");
    }
    // The sum wins over the record line: 1000 declared with segments of 400 and 500 gives a
    // warning and a length of 900.
    if (h.frames_known && h.frames != total) {
        h.warnings.push_back(origin + ": the segments hold " + std::to_string(total) +
                             " frames, the record line says " + std::to_string(h.frames) + " (the segments are read)");
    }
    h.frames = total;
    h.frames_known = true;
    return h;
}

} // namespace

WfdbHeader parse_wfdb_header(std::string_view text, const std::string& origin) {
    WfdbHeader h;
    bool have_record = false;
    std::size_t described = 0, ignored = 0;
    int line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view raw = text.substr(pos, nl - pos);
        // Without a final newline nl is the text's size, so pos ends one past it and the loop
        // stops.
        pos = nl + 1;
        // Blank and comment lines count too, so the number in an error matches the line in the
        // file.
        ++line_no;
        const LineError fail(origin, line_no);
        const std::string_view line = trim(raw);
        if (!printable(line)) fail("not a text line");
        if (line.empty()) continue;
        if (line.front() == '#') {
            h.comments.emplace_back(line.substr(1));
            // Comment places run parallel to comments: 0 is before the record line, 1 right after
            // it, and 1 + n after n signal or segment lines. annotations_only_record takes 0 to
            // mean a leading comment.
            h.comment_places.push_back(have_record ? 1 + described : 0);
            continue;
        }
        if (!have_record) {
            parse_record_line(line, h, fail);
            have_record = true;
        } else if (h.multi_segment && described < h.segments.size()) {
            parse_segment_line(line, h.segments[described++], fail);
        } else if (h.multi_segment) {
            ++ignored;
        } else if (described < h.signals.size()) {
            parse_signal_line(line, h.signals[described++], fail);
        } else {
            ++ignored;
        }
    }
    if (!have_record) throw Error(origin + ": no record line (empty header)");
    // Returns before the signal checks, since a multi-segment header leaves its signals vector
    // empty.
    if (h.multi_segment) return segments_checked(std::move(h), origin, described, ignored);
    if (ignored) {
        h.warnings.push_back(origin + ": " + std::to_string(ignored) + " signal line" + (ignored == 1 ? "" : "s") +
                             " beyond the " + std::to_string(h.signals.size()) + " declared ignored");
    }
    // Too few lines is an error where too many is a warning, because the signals left over would
    // hold nothing but defaults.
    if (described < h.signals.size()) {
        throw Error(origin + ": header declares " + std::to_string(h.signals.size()) + " signals but describes " +
                    std::to_string(described));
    }
    // Signals of one file stand together and share format and offset.
    for (std::size_t i = 0; i < h.signals.size(); ++i) {
        for (std::size_t j = i + 1; j < h.signals.size(); ++j) {
            if (h.signals[j].file != h.signals[i].file) continue;
            // A later signal of the same file must have that file right before it too. With files
            // a, b, a the pair 0 and 2 finds b at 1 and throws; with a, a, a it passes.
            if (j != i + 1 && h.signals[j - 1].file != h.signals[i].file) {
                throw Error(origin + ": signals of " + h.signals[i].file + " are not listed together");
            }
            if (h.signals[j].format != h.signals[i].format || h.signals[j].offset != h.signals[i].offset) {
                throw Error(origin + ": signals of " + h.signals[i].file + " differ in format or byte offset");
            }
            // A FLAC file holds one channel per signal and is read as the same run of samples from
            // every channel, so its signals cannot differ in samples per frame.
            if (wfdb_flac_format(h.signals[i].format) &&
                h.signals[j].samples_per_frame != h.signals[i].samples_per_frame) {
                throw Error(origin + ": signals of FLAC file " + h.signals[i].file + " differ in samples per frame");
            }
        }
    }
    return h;
}

std::string wfdb_record_path(const std::string& path) {
    // A path that is just .hea is returned unchanged, as cutting it would leave nothing.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".hea") == 0) return path.substr(0, path.size() - 4);
    return path;
}

// Checks as well as extracts: check_wfdb_output calls it only for the Error. Just the part after
// the last slash is tested, so my-data/100.hea gives 100, while a path ending in a slash has no
// name and throws.
std::string wfdb_record_name(const std::string& path) {
    const std::string base = wfdb_record_path(path);
    const std::size_t slash = base.find_last_of('/');
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    if (name.empty()) throw Error(path + ": no record name");
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) throw Error(path + ": record names use only letters, digits and '_'");
    }
    return name;
}

} // namespace ecgtool
