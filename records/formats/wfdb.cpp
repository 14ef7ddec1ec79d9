/*
 * Reads and writes WFDB records, a text header with 16-bit or packed 12-bit signal files. Reading
 * parses the header, works out from the file sizes how many frames there are, and decodes bounded
 * pieces into interleaved samples, all at once or over successive calls. Files in memory and on
 * disk share this path through the SignalFiles interface. Writing encodes and sums the samples as
 * they come and makes the header last, because it needs the frame count, first values and
 * checksums. Checksums that differ on reading give warnings, not errors.
 */
#include "records/formats/wfdb.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "records/base/decimal.hpp"
#include "records/base/error.hpp"
#include "records/base/text_parse.hpp"

namespace ecgtool {

namespace {

// The carriage return is dropped at the end as well, so headers with CRLF line ends parse like
// others.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Bytes from 0x80 up pass, so UTF-8 names and comments are accepted. Reading them as unsigned char
// keeps them from comparing as negative.
bool printable(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 && c != '\t') return false;
    }
    return true;
}

// Carries the header's name and the line number into the parsing functions, so that they can
// report a place. As the call does not return, a value tested just before it can be used right
// after without an else.
class LineError {
public:
    LineError(const std::string& origin, int line) : origin_(origin), line_(line) {}
    [[noreturn]] void operator()(const std::string& problem) const {
        throw Error(origin_ + ": line " + std::to_string(line_) + ": " + problem);
    }

private:
    // A reference, so the string must outlive this object; parse_wfdb_header makes one per line
    // from its own parameter.
    const std::string& origin_;
    int line_;
};

// The range, inclusive at both ends, is tested before the cast, so 3000000000 is reported as out
// of range rather than wrapped. Callers must keep lo and hi within int.
int int_field(std::string_view s, long long lo, long long hi, const char* what, const LineError& fail) {
    const auto v = parse_integer(s);
    if (!v) fail(std::string("bad ") + what + " '" + std::string(s) + "'");
    if (*v < lo || *v > hi) fail(std::string(what) + " " + std::string(s) + " out of range");
    return static_cast<int>(*v);
}

// Time "[[HH:]MM:]SS[.sss]" and date "DD/MM/YYYY" of the record line.
bool time_text(std::string_view s) {
    // Tests length, characters and ends, not the range of hours or minutes. The text is kept as it
    // stands and not converted.
    if (s.empty() || s.size() > 16) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == ':' || c == '.')) return false;
    }
    return s.front() != ':' && s.back() != ':' && s.back() != '.';
}

bool date_text(std::string_view s) {
    // One-digit days and months pass too: D/M/YYYY has 8 characters, DD/MM/YYYY has 10.
    if (s.size() < 8 || s.size() > 10) return false;
    int slashes = 0;
    for (char c : s) {
        if (c == '/') ++slashes;
        else if (c < '0' || c > '9') return false;
    }
    return slashes == 2;
}

// "FS[/CFREQ[(BASE)]]"
void parse_frequencies(std::string_view text, WfdbHeader& h, const LineError& fail) {
    // Without a slash find gives npos and fs is the whole text; the size comparison further down
    // then ends the parsing.
    std::string_view fs = text.substr(0, text.find('/'));
    const auto rate = parse_number(fs);
    if (!rate || *rate <= 0) fail("bad sampling frequency '" + std::string(text) + "'");
    // Tested after the upper bound, the cast to long long loses nothing but a fraction: 250.0
    // comes back unchanged and passes, 360.5 comes back as 360 and is refused.
    if (*rate > kMaxRate || *rate != static_cast<double>(static_cast<long long>(*rate))) {
        fail("sampling frequency " + std::string(fs) + " is not a whole number of Hz up to " +
             std::to_string(kMaxRate));
    }
    h.rate = static_cast<int>(*rate);
    if (fs.size() == text.size()) return;
    std::string_view cf = text.substr(fs.size() + 1);
    const std::size_t paren = cf.find('(');
    if (paren != std::string_view::npos) {
        // cf holds at least the '(' here, so back() is defined. In "360/100(5)" cf is "100(5)" and
        // paren 3, which leaves 6 - 3 - 2 = 1 character for the base.
        if (cf.back() != ')') fail("bad base counter in '" + std::string(text) + "'");
        const auto base = parse_number(cf.substr(paren + 1, cf.size() - paren - 2));
        if (!base) fail("bad base counter in '" + std::string(text) + "'");
        h.base_counter = *base;
        // Kept apart from the value, because a base of 0 can be written out too; wfdb_header_text
        // repeats the base when this is set.
        h.base_counter_given = true;
        cf = cf.substr(0, paren);
    }
    const auto freq = parse_number(cf);
    if (!freq || *freq <= 0) fail("bad counter frequency in '" + std::string(text) + "'");
    h.counter_frequency = *freq;
}

void parse_record_line(std::string_view line, WfdbHeader& h, const LineError& fail) {
    const auto f = split_fields(line);
    // The caller passes a trimmed line that is not empty, so there is a first field.
    std::string_view name = f[0].text;
    if (name.find('/') != std::string_view::npos) fail("multi-segment records are not supported");
    h.record = std::string(name);
    if (f.size() < 2) fail("record line lacks the number of signals");
    // The wide range lets a count above kMaxSignals reach its own, clearer message below.
    const int nsig = int_field(f[1].text, 0, 1 << 30, "number of signals", fail);
    if (nsig == 0) fail("record has no signals");
    if (nsig > kMaxSignals) fail("more than " + std::to_string(kMaxSignals) + " signals");
    // Sized before any signal line is read: parse_wfdb_header takes this size as the number of
    // signal lines to expect.
    h.signals.resize(static_cast<std::size_t>(nsig));
    h.rate = 250; // the format's default
    if (f.size() >= 3) parse_frequencies(f[2].text, h, fail);
    if (f.size() >= 4) {
        const auto n = parse_integer(f[3].text);
        if (!n || *n < 0) fail("bad number of samples '" + std::string(f[3].text) + "'");
        h.frames = *n;
        // A count of 0 means the same as a missing one: signal_layout then takes the length from
        // the files.
        h.frames_known = *n > 0;
    }
    if (f.size() >= 5) {
        if (!time_text(f[4].text)) fail("bad base time '" + std::string(f[4].text) + "'");
        h.base_time = std::string(f[4].text);
    }
    if (f.size() >= 6) {
        if (!date_text(f[5].text)) fail("bad base date '" + std::string(f[5].text) + "'");
        h.base_date = std::string(f[5].text);
    }
    if (f.size() >= 7) fail("unexpected field '" + std::string(f[6].text) + "' after the base date");
}

void parse_gain(std::string_view s, WfdbSignal& sig, bool& baseline_given, const LineError& fail) {
    // The field is taken apart from its end: units, then baseline, then the number. "200(-5)/uV"
    // gives the units uV, the baseline -5 and the gain 200.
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
        // Tells the caller not to replace the baseline by the ADC zero, even if the one given is
        // 0.
        baseline_given = true;
        s = s.substr(0, paren);
    }
    const auto gain = parse_number(s);
    if (!gain || *gain < 0) fail("bad gain '" + std::string(s) + "'");
    sig.info.gain = *gain;
}

void parse_signal_line(std::string_view line, WfdbSignal& sig, const LineError& fail) {
    const auto f = split_fields(line);
    sig.file = std::string(f[0].text);
    if (sig.file == "-") fail("signals on standard input are not supported");
    if (f.size() < 2) fail("signal line lacks the format");
    std::string_view fmt = f[1].text;
    const std::size_t plus = fmt.find('+');
    if (plus != std::string_view::npos) {
        // In "16+512" the samples start 512 bytes into the file; fmt is then cut to "16" for the
        // checks that follow.
        const auto off = parse_integer(fmt.substr(plus + 1));
        if (!off || *off < 0) fail("bad byte offset in '" + std::string(fmt) + "'");
        sig.offset = *off;
        fmt = fmt.substr(0, plus);
    }
    // "16x2" (samples per frame) and "16:3" (skew) after a format number;
    // anything else is no format at all.
    const std::size_t digits = std::min(fmt.find_first_not_of("0123456789"), fmt.size());
    // For a format of digits alone, digits is the full size and rest is empty, so neither check
    // applies.
    const std::string_view rest = fmt.substr(digits);
    if (digits > 0 && !rest.empty() && rest.front() == 'x') fail("several samples per frame are not supported");
    if (digits > 0 && !rest.empty() && rest.front() == ':') fail("skewed signals are not supported");
    const auto format = parse_integer(fmt);
    if (!format) fail("bad signal format '" + std::string(fmt) + "'");
    if (*format != 16 && *format != 212) {
        fail("unsupported signal format " + std::string(fmt) + " (formats 16 and 212 are read)");
    }
    sig.format = static_cast<int>(*format);
    // Defaults for a line that ends early; the later fields overwrite them when present.
    sig.info.adc_resolution = sig.format == 212 ? 12 : 16;
    sig.info.units = "mV";
    bool baseline_given = false;
    if (f.size() >= 3) parse_gain(f[2].text, sig, baseline_given, fail);
    if (f.size() >= 4) sig.info.adc_resolution = int_field(f[3].text, 0, 32, "ADC resolution", fail);
    if (f.size() >= 5) sig.info.adc_zero = int_field(f[4].text, -2147483647, 2147483647, "ADC zero", fail);
    // Has to follow the ADC zero field, whose value is the default: "200 12 1024" gives a baseline
    // of 1024, while "200(0) 12 1024" keeps 0.
    if (!baseline_given) sig.info.baseline = sig.info.adc_zero;
    if (f.size() >= 6) sig.init_value = int_field(f[5].text, -2147483647, 2147483647, "initial value", fail);
    if (f.size() >= 7) {
        sig.checksum = int_field(f[6].text, -2147483647, 2147483647, "checksum", fail);
        sig.has_checksum = true;
    }
    if (f.size() >= 8) {
        // Only devices need reading in blocks; for files it is kept as read.
        sig.info.block_size = int_field(f[7].text, 0, 2147483647, "block size", fail);
    }
    // Takes the rest of the line after the eighth field rather than the ninth field alone, so a
    // name with blanks in it stays whole.
    if (f.size() >= 9) sig.info.name = std::string(trim(line.substr(f[7].end)));
}

} // namespace

// Works in one pass: the first line that is neither blank nor a comment is the record line, the
// next ones describe the declared signals, and further ones are just counted. Checks that need all
// signals follow the loop.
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
        // If the last line has no newline, nl is the text's size and pos lands one past it, which
        // ends the loop.
        pos = nl + 1;
        ++line_no;
        const LineError fail(origin, line_no);
        const std::string_view line = trim(raw);
        if (!printable(line)) fail("not a text line");
        if (line.empty()) continue;
        if (line.front() == '#') {
            h.comments.emplace_back(line.substr(1));
            // Place 0 is before the record line, 1 + k before the line of signal k, and 1 + the
            // number of signals after the last. With two signals, a comment between their lines
            // gets place 2. described() sorts the comments by it.
            h.comment_places.push_back(have_record ? 1 + described : 0);
            continue;
        }
        if (!have_record) {
            parse_record_line(line, h, fail);
            have_record = true;
        } else if (described < h.signals.size()) {
            parse_signal_line(line, h.signals[described++], fail);
        } else {
            ++ignored;
        }
    }
    if (ignored) {
        h.warnings.push_back(origin + ": " + std::to_string(ignored) + " signal line" + (ignored == 1 ? "" : "s") +
                             " beyond the " + std::to_string(h.signals.size()) + " declared ignored");
    }
    if (!have_record) throw Error(origin + ": no record line (empty header)");
    if (described < h.signals.size()) {
        throw Error(origin + ": header declares " + std::to_string(h.signals.size()) +
                    " signals but describes " + std::to_string(described));
    }
    // Signals of one file stand together and share format and offset.
    for (std::size_t i = 0; i < h.signals.size(); ++i) {
        for (std::size_t j = i + 1; j < h.signals.size(); ++j) {
            if (h.signals[j].file != h.signals[i].file) continue;
            // Looking at the signal just before j is enough: if it has another file, that file
            // came between. Files a, b, a fail at i = 0, j = 2. signal_layout relies on this when
            // it takes runs of equal names as groups.
            if (j != i + 1 && h.signals[j - 1].file != h.signals[i].file) {
                throw Error(origin + ": signals of " + h.signals[i].file + " are not listed together");
            }
            // decode_frames uses the format and offset of a file's first signal for all its
            // signals.
            if (h.signals[j].format != h.signals[i].format || h.signals[j].offset != h.signals[i].offset) {
                throw Error(origin + ": signals of " + h.signals[i].file +
                            " differ in format or byte offset");
            }
        }
    }
    return h;
}

namespace {

// Samples decoded per read: bounded work memory whatever the file's size.
constexpr std::size_t kChunkSamples = std::size_t{1} << 16;

// Decodes n samples (n even for format 212) of a signal file's bytes.
void decode_samples(int format, const std::uint8_t* p, std::size_t n, std::int16_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        if (format == 16) {
            out[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * k] | (p[2 * k + 1] << 8)));
        } else {
            // A pair shares three bytes: t[1] holds the top four bits of the first sample in its
            // low nibble and those of the second in its high nibble. 34 A2 CD gives 0x234 = 564
            // and 0xACD.
            const std::uint8_t* t = p + 3 * (k / 2);
            int u = (k % 2 == 0) ? (t[0] | ((t[1] & 0x0F) << 8)) : (t[2] | ((t[1] & 0xF0) << 4));
            // Bit 11 is the sign of a 12-bit value, so 0xACD = 2765 becomes 2765 - 4096 = -1331.
            if (u & 0x800) u -= 0x1000;
            out[k] = static_cast<std::int16_t>(u);
        }
    }
}

// Bytes of n samples from the start of a signal file's data (n even for 212).
std::uint64_t sample_bytes(int format, std::uint64_t n) { return format == 16 ? 2 * n : 3 * (n / 2) + (n % 2) * 2; }

// Serves signal files from memory, holding one at a time. Decoding goes file by file, so a single
// file is loaded once, and several are loaded at most twice each: for their sizes and for their
// samples.
class LoadedFiles : public SignalFiles {
public:
    explicit LoadedFiles(const std::function<Bytes(const std::string&)>& load) : load_(load) {}
    std::uint64_t size(const std::string& file) override { return get(file).size(); }
    std::size_t read(const std::string& file, std::uint64_t offset, void* out, std::size_t n) override {
        const Bytes& b = get(file);
        // Also keeps the subtraction below from wrapping. Near the end fewer bytes than asked for
        // are returned, which decode_frames detects by the count.
        if (offset >= b.size()) return 0;
        const std::size_t k = std::min<std::size_t>(n, b.size() - static_cast<std::size_t>(offset));
        std::copy_n(b.data() + offset, k, static_cast<std::uint8_t*>(out));
        return k;
    }

private:
    const Bytes& get(const std::string& file) {
        // load_ runs first, so if it throws, name_ still matches the bytes held.
        if (file != name_ || !loaded_) bytes_ = load_(file), name_ = file, loaded_ = true;
        return bytes_;
    }
    // Held by reference: the function must outlive this object, as it does in decode_wfdb, where
    // the object is local.
    const std::function<Bytes(const std::string&)>& load_;
    std::string name_;
    Bytes bytes_;
    bool loaded_ = false;
};

} // namespace

namespace {

// The signals of one signal file, and how many frames that file holds.
struct Group {
    std::size_t first, count;
    long long frames_available;
};

struct SignalLayout {
    std::vector<Group> groups;
    long long frames = 0; // of the record
};

// What the header's signal files hold, checked against the header's length
// (without one, the shortest file sets it); nothing is read yet.
SignalLayout signal_layout(const WfdbHeader& h, const std::string& origin, SignalFiles& files) {
    SignalLayout l;
    const std::size_t nsig = h.signals.size();
    for (std::size_t i = 0; i < nsig;) {
        std::size_t j = i;
        while (j < nsig && h.signals[j].file == h.signals[i].file) ++j;
        const WfdbSignal& s = h.signals[i];
        const std::uint64_t size = files.size(s.file);
        // An offset at or past the end leaves 0 bytes instead of a wrapped difference, and the cap
        // keeps the result within long long.
        const long long usable = size > static_cast<std::uint64_t>(s.offset)
                                     ? static_cast<long long>(std::min<std::uint64_t>(size - s.offset, 1ULL << 62))
                                     : 0;
        // Bytes per frame as a fraction, because an odd number of 12-bit signals does not fill
        // whole bytes: three take 9 / 2 = 4.5.
        const long long per_frame_num = s.format == 16 ? 2LL * static_cast<long long>(j - i)
                                                       : 3LL * static_cast<long long>(j - i);
        const long long per_frame_den = s.format == 16 ? 1 : 2;
        // This is usable * den / num rounded down, split into quotient and remainder so that the
        // product cannot overflow. For three signals in format 212 and 104 bytes: 104 / 9 * 2 =
        // 22, plus 5 * 2 / 9 = 1, makes 23 frames.
        l.groups.push_back({i, j - i, usable / per_frame_num * per_frame_den +
                                          usable % per_frame_num * per_frame_den / per_frame_num});
        i = j;
    }
    l.frames = h.frames;
    if (!h.frames_known) {
        // There is a first group, since parse_record_line refuses a record without signals.
        l.frames = l.groups.front().frames_available;
        for (const auto& g : l.groups) l.frames = std::min(l.frames, g.frames_available);
    }
    for (const auto& g : l.groups) {
        // A file may hold more than the header says; the excess is not read.
        if (g.frames_available < l.frames) {
            throw Error(h.signals[g.first].file + ": signal file holds " + std::to_string(g.frames_available) +
                        " frames, " + origin + " says " + std::to_string(l.frames));
        }
    }
    // The limit is 2^31 samples over all signals, so two signals may have 2^30 frames. It also
    // bounds what decode_wfdb allocates.
    if (l.frames > (1LL << 31) / static_cast<long long>(nsig)) {
        throw Error(origin + ": recording too long (" + std::to_string(l.frames) + " frames)");
    }
    return l;
}

// Frames [first, first + n) of every signal into out, interleaved, read in
// bounded pieces; done(samples) after each piece.
void decode_frames(const WfdbHeader& h, const SignalLayout& l, SignalFiles& files, std::size_t first, std::size_t n,
                   std::int16_t* out, const std::function<void(std::size_t)>& done) {
    // Goes file by file, not frame by frame: each group fills its own columns of out, and a frame
    // is complete once all groups are done.
    const std::size_t nsig = h.signals.size();
    std::vector<std::int16_t> chunk;
    Bytes raw;
    for (const auto& g : l.groups) {
        const WfdbSignal& s = h.signals[g.first];
        // Samples [from, to) of this file; format 212 pieces start on a pair.
        const std::size_t from = first * g.count, to = (first + n) * g.count;
        // An odd sample starts in the middle of a pair, so reading begins one sample earlier. With
        // 3 signals in the file, first = 1 and n = 2, from is 3, to is 9 and aligned is 2.
        const std::size_t aligned = s.format == 212 ? from - from % 2 : from;
        for (std::size_t at = aligned; at < to; at += kChunkSamples) { // kChunkSamples is even
            const std::size_t k = std::min(kChunkSamples, to - at);
            // A last piece may be odd in format 212, its final sample taking two bytes: 5 samples
            // are 3 * 2 + 2 = 8 bytes. decode_samples does not touch a third byte for it.
            raw.resize(static_cast<std::size_t>(sample_bytes(s.format, k)));
            const std::uint64_t pos = static_cast<std::uint64_t>(s.offset) + sample_bytes(s.format, at);
            if (files.read(s.file, pos, raw.data(), raw.size()) != raw.size()) {
                throw Error(s.file + ": signal file shorter than it was (changed while read)");
            }
            chunk.resize(k);
            decode_samples(s.format, raw.data(), k, chunk.data());
            // Skips the sample read just to start on a pair; this can happen in the first piece
            // alone.
            for (std::size_t i = at < from ? from - at : 0; i < k; ++i) {
                // Splits the file's sample index into frame and signal. In the example above, at +
                // i = 7 is frame 7 / 3 - 1 = 1 of out and signal 7 % 3 = 1 of the group.
                const std::size_t frame = (at + i) / g.count - first, ch = g.first + (at + i) % g.count;
                out[frame * nsig + ch] = chunk[i];
            }
            if (done) done(k);
        }
    }
}

// The recording the header describes, without samples.
Recording described(const WfdbHeader& h, std::vector<std::string>* warnings) {
    Recording rec;
    rec.name = h.record;
    rec.rate = h.rate;
    rec.counter_frequency = h.counter_frequency;
    rec.base_counter = h.base_counter;
    rec.base_counter_given = h.base_counter_given;
    rec.base_time = h.base_time;
    rec.base_date = h.base_date;
    const std::size_t nsig = h.signals.size();
    for (const auto& s : h.signals) rec.channels.push_back(s.info);
    // Comments before the record line, before a signal's line, or after all.
    for (std::size_t i = 0; i < h.comments.size(); ++i) {
        // A comment without a recorded place goes after all signals, as nsig + 1 lies beyond the
        // last one.
        const std::size_t place = i < h.comment_places.size() ? h.comment_places[i] : nsig + 1;
        if (place == 0) rec.leading_comments.push_back(h.comments[i]);
        else if (place <= nsig) rec.channels[place - 1].comments_before.push_back(h.comments[i]);
        else rec.comments.push_back(h.comments[i]);
    }
    if (warnings) warnings->insert(warnings->end(), h.warnings.begin(), h.warnings.end());
    return rec;
}

void checksum_warnings(const WfdbHeader& h, const std::string& origin, const SampleSums& sums,
                       std::vector<std::string>* warnings) {
    for (std::size_t c = 0; c < h.signals.size(); ++c) {
        if (!h.signals[c].has_checksum) continue;
        const std::uint16_t sum = sums.checksum[c];
        // Compares the low 16 bits, so a header may state the sum signed or unsigned: -1 and 65535
        // are both 0xFFFF.
        const auto want = static_cast<std::uint16_t>(h.signals[c].checksum);
        if (sum != want) {
            warnings->push_back(h.signals[c].file + ": signal " + std::to_string(c) + " (" + h.signals[c].info.name +
                                ") checksum " + std::to_string(static_cast<std::int16_t>(sum)) + ", " + origin +
                                " says " + std::to_string(h.signals[c].checksum));
        }
    }
}

} // namespace

Recording decode_wfdb(const WfdbHeader& h, const std::string& origin, SignalFiles& files,
                      std::vector<std::string>* warnings, const std::function<void(double)>& progress) {
    Recording rec = described(h, warnings);
    // Must come before the samples are sized, since it settles the length and refuses one that is
    // too long.
    const SignalLayout l = signal_layout(h, origin, files);
    rec.samples.assign(static_cast<std::size_t>(l.frames) * h.signals.size(), 0);
    std::size_t done = 0; // samples decoded
    decode_frames(h, l, files, 0, static_cast<std::size_t>(l.frames), rec.samples.data(), [&](std::size_t k) {
        done += k;
        // A piece has at least one sample, so the divisor is not 0 when this runs.
        if (progress) progress(static_cast<double>(done) / static_cast<double>(rec.samples.size()));
    });
    // A second pass over the finished samples, made when the caller takes warnings. It cannot be
    // done per piece, because SampleSums expects the signals interleaved and the pieces come file
    // by file.
    if (warnings) {
        SampleSums sums(rec.channel_count());
        sums.add(rec.samples.data(), rec.samples.size());
        checksum_warnings(h, origin, sums, warnings);
    }
    return rec;
}

Recording decode_wfdb(const WfdbHeader& h, const std::string& origin,
                      const std::function<Bytes(const std::string&)>& load,
                      std::vector<std::string>* warnings) {
    LoadedFiles files(load);
    return decode_wfdb(h, origin, files, warnings);
}

std::string wfdb_record_path(const std::string& path) {
    // A path that is just ".hea" is kept, as cutting it would leave nothing.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".hea") == 0) return path.substr(0, path.size() - 4);
    return path;
}

namespace {

// The signal files of a record on disk, each opened once.
class DiskFiles : public SignalFiles {
public:
    explicit DiskFiles(std::string dir) : dir_(std::move(dir)) {}
    std::uint64_t size(const std::string& file) override { return open(file).size(); }
    std::size_t read(const std::string& file, std::uint64_t offset, void* out, std::size_t n) override {
        return open(file).read_at(offset, out, n);
    }

private:
    const InputFile& open(const std::string& file) {
        // A linear search, over one entry per distinct signal file.
        for (const auto& f : open_) {
            if (f.first == file) return *f.second;
        }
        // dir_ is empty or ends in a slash, so joining is enough; a name that starts with a slash
        // is used as it is. The pointer keeps an InputFile in place when the vector grows.
        open_.emplace_back(file, std::make_unique<InputFile>(file.front() == '/' ? file : dir_ + file));
        return *open_.back().second;
    }
    std::string dir_;
    std::vector<std::pair<std::string, std::unique_ptr<InputFile>>> open_;
};

// A header is text of a few kB; anything near this is not one.
constexpr std::uint64_t kMaxHeaderBytes = 16u << 20;

} // namespace

// Stricter than the header parser, which refuses just a slash in a record name. "dir/rec1.hea"
// gives "rec1".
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

Recording read_wfdb(const std::string& path, std::vector<std::string>* warnings,
                    const std::function<void(double)>& progress) {
    const std::string base = wfdb_record_path(path);
    const std::string hea = base + ".hea";
    const Bytes text = read_file(hea, kMaxHeaderBytes, "a header");
    const WfdbHeader h = parse_wfdb_header(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
    const std::size_t slash = base.find_last_of('/');
    // The slash is kept for joining. Relative names of signal files are thus looked up beside the
    // header, not in the working directory.
    DiskFiles files(slash == std::string::npos ? std::string() : base.substr(0, slash + 1));
    return decode_wfdb(h, hea, files, warnings, progress);
}

// What the reader keeps between calls. next is the first frame not yet delivered, and sums covers
// exactly the frames before it.
struct WfdbReader::State {
    std::string hea;
    WfdbHeader header;
    DiskFiles files;
    SignalLayout layout;
    SampleSums sums;
    Recording described;
    std::size_t next = 0;
    std::vector<std::string> warnings;

    // header is declared before sums, so the count comes from the header moved into place; parsed
    // has been moved from by then. The constructor of WfdbReader fills in layout and described
    // afterwards.
    State(std::string h, WfdbHeader parsed, std::string dir)
        : hea(std::move(h)), header(std::move(parsed)), files(std::move(dir)),
          sums(static_cast<int>(header.signals.size())) {}
};

WfdbReader::WfdbReader(const std::string& path) {
    const std::string base = wfdb_record_path(path);
    const std::string hea = base + ".hea";
    const Bytes text = read_file(hea, kMaxHeaderBytes, "a header");
    WfdbHeader h = parse_wfdb_header(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
    const std::size_t slash = base.find_last_of('/');
    state_ = std::make_unique<State>(hea, std::move(h), slash == std::string::npos ? std::string() : base.substr(0, slash + 1));
    // Reads the header from the state, since h was moved into it. The call is to the free
    // function, whose result goes to the member of the same name.
    state_->described = described(state_->header, &state_->warnings);
    // Refuses a signal file too short for the header's length here, before the first read.
    state_->layout = signal_layout(state_->header, hea, state_->files);
}

// Defined here because State is a complete type at this point, as its deletion needs.
WfdbReader::~WfdbReader() = default;

const Recording& WfdbReader::header() const { return state_->described; }

std::size_t WfdbReader::frames() const { return static_cast<std::size_t>(state_->layout.frames); }

std::size_t WfdbReader::read(std::int16_t* out, std::size_t n) {
    State& st = *state_;
    // Cut to the frames left, so the result is 0 at the end of the record. out needs room for n
    // frames of all signals.
    n = std::min(n, frames() - st.next);
    decode_frames(st.header, st.layout, st.files, st.next, n, out, nullptr);
    // If decoding throws, neither the sums nor next have moved, so they still agree.
    st.sums.add(out, n * st.header.signals.size());
    st.next += n;
    return n;
}

std::vector<std::string> WfdbReader::warnings() const {
    std::vector<std::string> out = state_->warnings;
    // A checksum covers the whole record, so it is compared once the last frame has been read;
    // until then the header's own warnings are returned.
    if (state_->next == frames()) checksum_warnings(state_->header, state_->hea, state_->sums, &out);
    return out;
}

void SampleSums::add(const std::int16_t* samples, std::size_t count) {
    const std::size_t nch = checksum.size();
    if (nch == 0) return;
    // added_ counts over all calls, so a call may start or end inside a frame. With 3 signals and
    // 4 samples so far, the next belongs to signal 4 % 3 = 1.
    for (std::size_t i = 0; i < count; ++i, ++added_) {
        const std::size_t c = static_cast<std::size_t>(added_ % nch);
        if (added_ < nch) init[c] = samples[i];
        // Wraps modulo 2^16, with negative samples added as their two's complement: 5 and -7 give
        // 65534, which is -2 when written as signed.
        checksum[c] = static_cast<std::uint16_t>(checksum[c] + static_cast<std::uint16_t>(samples[i]));
    }
    // Rounded down, so a frame counts once its last signal has come.
    frames = static_cast<std::size_t>(added_ / nch);
}

namespace {

// Text fit for one header line: control characters become `blank`, and so
// does a blank where it would end a field.
std::string header_safe(const std::string& s, char blank, bool field) {
    std::string out = s;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // A line break left in a comment or name would start a new header line, and a blank in a
        // field would shift those after it: the units "my unit" become "my_unit". Names and
        // comments run to the line's end and keep their blanks.
        if (u < 0x20 || u == 0x7F || (field && u == ' ')) c = blank;
    }
    return out;
}

} // namespace

std::string wfdb_header_text(const Recording& rec, const std::string& record_name, const std::string& file_name,
                             int format) {
    // For a recording that holds all its samples. The overload below takes sums gathered while
    // writing, and rec.samples may then be empty.
    SampleSums sums(rec.channel_count());
    sums.add(rec.samples.data(), rec.samples.size());
    return wfdb_header_text(rec, sums, record_name, file_name, format);
}

std::string wfdb_header_text(const Recording& rec, const SampleSums& sums, const std::string& record_name,
                             const std::string& file_name, int format) {
    std::string out;
    const auto comment_lines = [&out](const std::vector<std::string>& lines) {
        for (const auto& line : lines) out += "#" + header_safe(line, ' ', false) + "\n";
    };
    comment_lines(rec.leading_comments);
    out += record_name + " " + std::to_string(rec.channel_count()) + " " + std::to_string(rec.rate);
    // The base counter has no place without a counter frequency: both stand in one field, as in
    // "360/100(5)".
    if (rec.counter_frequency > 0) {
        out += "/" + plain_decimal(rec.counter_frequency);
        if (rec.base_counter_given) out += "(" + plain_decimal(rec.base_counter) + ")";
    }
    out += " " + std::to_string(sums.frames);
    // Fields are told by their position, so a date without a time would be read back as the time;
    // it is left out then.
    if (!rec.base_time.empty()) {
        out += " " + header_safe(rec.base_time, '_', true);
        if (!rec.base_date.empty()) out += " " + header_safe(rec.base_date, '_', true);
    }
    out += "\n";
    for (int c = 0; c < rec.channel_count(); ++c) {
        const ChannelInfo& ch = rec.channels[static_cast<std::size_t>(c)];
        comment_lines(ch.comments_before);
        const std::string units = ch.units.empty() ? std::string("_") : header_safe(ch.units, '_', true);
        const std::string name = header_safe(ch.name, ' ', false);
        const auto i = static_cast<std::size_t>(c);
        // Format 212 holds 12 bits, so a channel of 16-bit resolution is described as 12 there.
        const int resolution = format == 212 ? std::min(ch.adc_resolution, 12) : ch.adc_resolution;
        // The fields stand in the order parse_signal_line reads them, as in "rec.dat 16 200(0)/mV
        // 12 0 -5 1234 0 II". The name comes last because it may contain blanks.
        out += file_name + " " + std::to_string(format) + " " + plain_decimal(ch.gain) + "(" +
               std::to_string(ch.baseline) + ")/" + units + " " + std::to_string(resolution) + " " +
               std::to_string(ch.adc_zero) + " " + std::to_string(sums.init[i]) + " " +
               std::to_string(static_cast<std::int16_t>(sums.checksum[i])) + " " + std::to_string(ch.block_size) +
               (name.empty() ? "" : " " + name) + "\n";
    }
    comment_lines(rec.comments);
    return out;
}

Bytes wfdb_format16(const Recording& rec) {
    Bytes out(rec.samples.size() * 2);
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        // Keeps the bits of negative samples: -2 is 0xFFFE and is written FE FF, low byte first on
        // any machine.
        const auto u = static_cast<std::uint16_t>(rec.samples[i]);
        out[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return out;
}

namespace {

// Checks both paths of the record at base (its name is checked by the
// caller); adds base.dat to out.
PendingFile& add_signal_file(OutputSet& out, const std::string& base) {
    // The header's path is checked now too, although finish() adds that file, so a bad one is
    // found before any samples are written.
    check_output_path(base + ".dat");
    check_output_path(base + ".hea");
    return out.add(base + ".dat");
}

} // namespace

// Starts the signal file alone. Calls of write() follow, then one of finish(), which adds the
// header; committing the set is left to the caller.
WfdbWriter::WfdbWriter(OutputSet& out, const std::string& path, int channels, int format)
    : out_(out), base_(wfdb_record_path(path)), name_(wfdb_record_name(path)), format_(format),
      dat_(add_signal_file(out, base_)), sums_(channels) {
    if (format != 16 && format != 212) throw UsageError("WFDB signal files are written in format 16 or 212");
    const std::string problem = limits::channels_problem(channels);
    if (!problem.empty()) throw Error(base_ + ": " + problem);
}

void WfdbWriter::write(const std::int16_t* samples, std::size_t count) {
    if (format_ == 212) {
        write212(samples, count);
        return;
    }
    std::uint8_t buf[8192];
    while (count > 0) {
        // Up to 4096 samples per round. The count need not be whole frames, since sums_ remembers
        // its place within a frame.
        const std::size_t k = std::min<std::size_t>(count, sizeof buf / 2);
        for (std::size_t i = 0; i < k; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            buf[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
            buf[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        dat_.write(buf, 2 * k);
        sums_.add(samples, k);
        samples += k, count -= k;
    }
}

// Two samples in three bytes: the low byte of the first, the high nibbles
// of both (the second's above), the low byte of the second. A sample waits
// for its partner across calls; an odd last one takes two bytes (finish).
void WfdbWriter::write212(const std::int16_t* samples, std::size_t count) {
    const std::size_t nch = sums_.checksum.size();
    // 8190 is a multiple of 3, so the buffer is exactly full at the end of a pair, and testing for
    // that after each pair is enough.
    std::uint8_t buf[8190] = {};
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = samples[i];
        if (v < -2048 || v > 2047) {
            // written_ counts the samples of earlier calls, so this is the place in the whole
            // record: with 3 signals, sample 7 is signal 1 of frame 2.
            const std::size_t at = static_cast<std::size_t>(written_) + i;
            throw Error(base_ + ".dat: format 212 holds 12-bit samples (-2048 to 2047); signal " +
                        std::to_string(at % nch) + " has " + std::to_string(v) + " at frame " +
                        std::to_string(at / nch) + " (use format 16)");
        }
        const auto u = static_cast<unsigned>(v) & 0xFFF;
        if (!pending_) {
            pending_ = true, held_ = u;
            continue;
        }
        pending_ = false;
        buf[used++] = static_cast<std::uint8_t>(held_ & 0xFF);
        // Shifting the second sample down by 4 puts its top four bits into the high nibble. 0x234
        // and 0xACD give 34 A2 CD, the layout decode_samples takes apart.
        buf[used++] = static_cast<std::uint8_t>(((held_ >> 8) & 0x0F) | ((u >> 4) & 0xF0));
        buf[used++] = static_cast<std::uint8_t>(u & 0xFF);
        if (used == sizeof buf) dat_.write(buf, used), used = 0;
    }
    if (used) dat_.write(buf, used);
    // Counts a sample still waiting in held_ as well, so the sums cover all samples passed in,
    // whether or not their bytes are out yet.
    sums_.add(samples, count);
    written_ += count;
}

void WfdbWriter::finish(const Recording& rec) {
    // What ecgtool's reader takes (before the set is committed: nothing is
    // left of a refused record).
    const std::string problem = limits::recording_problem(rec.rate, rec.channel_count());
    if (!problem.empty()) throw Error(base_ + ": " + problem);
    for (const auto& ch : rec.channels) {
        const std::string gain = limits::gain_problem(ch.gain);
        if (!gain.empty()) throw Error(base_ + ": gain " + limits::shown(ch.gain) + " of '" + ch.name + "' " + gain);
    }
    // Completes an odd number of samples with two bytes, the size sample_bytes gives for a single
    // last sample.
    if (pending_) {
        const std::uint8_t tail[2] = {static_cast<std::uint8_t>(held_ & 0xFF),
                                      static_cast<std::uint8_t>((held_ >> 8) & 0x0F)};
        dat_.write(tail, 2);
        pending_ = false;
    }
    // The sums are complete at this point. rec supplies the description alone; its samples are not
    // used here.
    out_.add(base_ + ".hea", true).write(wfdb_header_text(rec, sums_, name_, name_ + ".dat", format_));
}

std::string WfdbWriter::names() const { return base_ + ".hea, " + base_ + ".dat"; }

// Leaves the commit to the caller, so one set can take other files as well.
void add_wfdb(OutputSet& out, const std::string& path, const Recording& rec, int format) {
    WfdbWriter w(out, path, rec.channel_count(), format);
    w.write(rec.samples.data(), rec.samples.size());
    w.finish(rec);
}

std::vector<std::string> write_wfdb(const std::string& path, const Recording& rec, int format) {
    OutputSet out;
    add_wfdb(out, path, rec, format);
    // Reached if both files were added without an exception; a refused record is not committed.
    out.commit();
    const std::string base = wfdb_record_path(path);
    return {base + ".hea", base + ".dat"};
}

} // namespace ecgtool
