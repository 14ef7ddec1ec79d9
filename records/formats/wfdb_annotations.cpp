/*
 * Turns the bytes of WFDB annotation files into Annotation lists and back, and finds, reads and
 * writes such files beside a record. Reading goes from read_part_annotators or read_annotators,
 * with names from find_annotators or the selection, to parse_annotation_file, which chooses
 * between the MIT and the AHA reader. Writing goes from add_annotation_files to
 * mit_annotation_bytes, once per annotator index in use. An annotation names its annotator by
 * index into the header's annotators list, so names and annotations must be added in step. Reader
 * and writer share resolution_field, so the writer leaves out a NOTE that the reader would take
 * for a file header.
 */
#include "records/formats/wfdb_annotations.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "records/base/decimal.hpp"
#include "records/base/error.hpp"
#include "records/base/text_parse.hpp"
#include "records/formats/format_table.hpp"

namespace ecgtool {

namespace {

// The codes above the annotation codes. kSkip must stay the lowest of them, because
// count_mit_annotations takes each code below it for an annotation.
constexpr int kSkip = 59, kNum = 60, kSub = 61, kChn = 62, kAux = 63;
// The highest time resolution a file may give (counts per second).
constexpr double kMaxTimeResolution = 1e9;
// The latest sample an annotation may name (2^40: beyond any record's end).
constexpr long long kMaxSample = 1LL << 40;

std::string plural(std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The signed value of a 10-bit field, as WFDB's one-byte fields keep it.
std::int8_t signed_field(unsigned v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

// "PDP-11 long": the high 16 bits first, each half little-endian.
std::int32_t pdp11_long(const std::uint8_t* p) {
    // The halves are joined unsigned, so a set top bit is not shifted into a signed value. Bytes
    // 01 00 70 11 give hi = 1 and lo = 0x1170, which is 65536 + 4464 = 70000.
    const std::uint32_t hi = p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
    const std::uint32_t lo = p[2] | (static_cast<std::uint32_t>(p[3]) << 8);
    return static_cast<std::int32_t>((hi << 16) | lo);
}

// The AHA codes and the MIT codes they stand for.
int aha_to_mit(std::uint8_t c) {
    // -1 marks a letter outside the table; looks_aha uses that as its test of a file's first code.
    switch (c) {
    case 'N': return 1;  // normal
    case 'V': return 5;  // PVC
    case 'F': return 6;  // fusion
    case 'R': return 41; // R-on-T
    case 'E': return 10; // ventricular escape
    case 'P': return 12; // paced
    case 'Q': return 13; // unclassifiable
    case '[': return 32; // VF onset
    case ']': return 33; // VF end
    case 'U': return annotation_code::kNoise;
    case 'O': return annotation_code::kNote;
    default: return -1;
    }
}

// Only a hint, since the same two bytes are also an MIT word: 00 'N' is 0x4E00, code 19 with
// interval 512. The length is tested first, so data is not indexed for a file under 16 bytes.
bool looks_aha(const std::uint8_t* data, std::size_t n) {
    return n >= 16 && n % 16 == 0 && data[0] == 0 && aha_to_mit(data[1]) >= 0;
}

std::vector<Annotation> parse_aha(const std::uint8_t* data, std::size_t n, double rate, std::uint16_t annotator,
                                  const std::string& origin) {
    // Walks fixed 16-byte entries: the letter at byte 1, the time at 2 to 5, the MIT subtype and
    // code at 8 and 9, the text at 10 to 15. Error messages count entries from 1.
    std::vector<Annotation> out;
    bool mit_codes = false;
    for (std::size_t at = 0; at + 16 <= n; at += 16) {
        const std::uint8_t* r = data + at;
        const int aha = aha_to_mit(r[1]);
        if (aha < 0 && r[9] == 0) {
            throw Error(origin + ": AHA annotation " + std::to_string(at / 16 + 1) + ": unknown code " +
                        std::to_string(r[1]));
        }
        const std::int32_t t = pdp11_long(r + 2);
        if (t < 0) throw Error(origin + ": AHA annotation " + std::to_string(at / 16 + 1) + ": negative time");
        Annotation a;
        a.onset = sample_onset(t, rate);
        // A usable MIT code in byte 9 goes before the letter, and the subtype is taken only along
        // with it. One such entry is enough to mark the whole file as written by WFDB programs.
        if (r[9] != 0 && r[9] <= annotation_code::kLast) {
            mit_codes = true;
            a.code = r[9];
            a.subtype = static_cast<std::int8_t>(r[8]);
        } else {
            a.code = static_cast<std::uint8_t>(aha);
        }
        const auto* text = reinterpret_cast<const char*>(r + 10);
        // The text has no zero when it fills all six bytes, so the search is bounded at text + 6
        // and then yields the full six.
        a.text.assign(text, static_cast<std::size_t>(std::find(text, text + 6, '\0') - text));
        a.annotator = annotator;
        out.push_back(std::move(a));
    }
    // Can only be decided after the last entry, because any entry may be the one that carries an
    // MIT code.
    if (!mit_codes) {
        throw Error(origin + ": an AHA annotation file of the AHA tapes (times in ms from the test period, "
                             "not given in the file): not read");
    }
    return out;
}

// The annotation words of an MIT file, counted ahead so that the list is
// allocated once at its size (bounded by the bytes: one word each).
std::size_t count_mit_annotations(const std::uint8_t* data, std::size_t n) {
    // Must step over SKIP and AUX data just as parse_mit does, or text bytes would be counted as
    // words. It reports no damage: a length that runs past the end merely ends the loop, and
    // parse_mit raises the error.
    std::size_t count = 0, at = 0;
    while (at + 2 <= n) {
        const unsigned word = data[at] | (static_cast<unsigned>(data[at + 1]) << 8);
        at += 2;
        if (word == 0) break;
        const int a = static_cast<int>(word >> 10);
        const unsigned i = word & 0x3FF;
        if (a == kSkip) {
            at += 4;
        } else if (a == kAux) {
            at += i + (i & 1);
        } else if (a < kSkip) {
            ++count;
        }
    }
    return count;
}

// The number of a NOTE of subtype 0 whose text is kTimeResolution and a
// number (the first field after the words), as text; "" for any other.
std::string_view resolution_field(const Annotation& a) {
    // With the text "## time resolution: 1000" the result is "1000"; with "## time resolution:
    // fast" it is empty, and the NOTE stays an ordinary comment.
    if (a.code != annotation_code::kNote || a.subtype != 0) return {};
    const std::size_t prefix = std::char_traits<char>::length(kTimeResolution);
    if (a.text.compare(0, prefix, kTimeResolution) != 0) return {};
    const std::vector<TextField> fields = split_fields(std::string_view(a.text).substr(prefix));
    if (fields.empty() || !parse_number(fields.front().text)) return {}; // no number: a comment like any other
    return fields.front().text;
}

// A file written at another time resolution than the record's frames
// (WFDB's high-resolution mode: a multi-frequency record's samples) says so
// at its start: among the NOTE annotations of subtype 0 at time 0 that
// lead the file, one whose text is kTimeResolution and a frequency. That
// annotation is the file's header, not one of its annotations: it is taken
// out, and its frequency returned (0 where the file has none).
double take_time_resolution(std::vector<Annotation>& out, std::vector<long long>& times, const std::string& origin) {
    // Other NOTEs of subtype 0 at time 0 are passed over, but the first annotation of another kind
    // or a later time ends the search, so the same text further on stays an annotation.
    for (std::size_t k = 0; k < out.size() && times[k] == 0; ++k) {
        const Annotation& a = out[k];
        if (a.code != annotation_code::kNote || a.subtype != 0) break;
        const std::string_view field = resolution_field(a);
        if (field.empty()) continue;
        // parse_number has a value here, because resolution_field returns a field only after
        // parsing it.
        const double f = *parse_number(field);
        // The negated test also refuses a NaN, which a plain f <= 0 would let through.
        if (!(f > 0) || f > kMaxTimeResolution) {
            throw Error(origin + ": a time resolution of " + std::string(field) +
                        " (counts per second, above 0 and at most " + plain_decimal(kMaxTimeResolution) + ")");
        }
        // Both lists lose the same index, since parse_mit pairs out[k] with times[k]. `a` refers
        // into out, so it must not be used after the erase.
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(k));
        times.erase(times.begin() + static_cast<std::ptrdiff_t>(k));
        return f;
    }
    return 0.0;
}

// `used`, where given, gets the bytes up to and with the end mark.
std::vector<Annotation> parse_mit(const std::uint8_t* data, std::size_t n, double rate, std::uint16_t annotator,
                                  const std::string& origin, std::size_t* used = nullptr) {
    // Reads word by word, keeping a running time and the num and chan that carry over to later
    // annotations. Onsets stay unset until the end, because the unit of the counts may come from a
    // NOTE in the file itself.
    std::vector<Annotation> out;
    std::vector<long long> times; // each annotation's time in the file's counts
    out.reserve(count_mit_annotations(data, n));
    times.reserve(out.capacity());
    long long time = 0;
    int num = 0, chan = 0;
    bool current = false; // an annotation was read that modifiers apply to
    const auto fail = [&](std::size_t at, const std::string& what) -> void {
        throw Error(origin + ": byte " + std::to_string(at) + ": " + what);
    };
    std::size_t at = 0;
    while (true) {
        // The end mark is required: running out of bytes is an error even on a word boundary, so a
        // truncated file is not taken for a shorter one.
        if (at + 2 > n) {
            if (at < n) fail(at, "the file ends inside a word (an odd number of bytes)");
            fail(at, "the file ends before its end mark (the word 0)");
        }
        // Bytes 64 04 make the word 0x0464: code 1 in the top six bits, interval 100 in the low
        // ten.
        const unsigned word = data[at] | (static_cast<unsigned>(data[at + 1]) << 8);
        const int a = static_cast<int>(word >> 10);
        const unsigned i = word & 0x3FF;
        const std::size_t here = at;
        at += 2;
        // Tested before the switch, where code 0 would otherwise fall to the default case and
        // become an annotation.
        if (word == 0) break;
        switch (a) {
        case kSkip:
            if (at + 4 > n) fail(here, "the file ends inside a SKIP interval");
            // The interval is signed and may move the time back. It only shifts the running time;
            // the annotation word that follows still adds its own interval.
            time += pdp11_long(data + at);
            at += 4;
            // Checking the bounds after each step also keeps the sum far from overflow, however
            // many SKIPs a file strings together.
            if (time < 0 || time > kMaxSample)
                fail(here, "a SKIP to sample " + std::to_string(time) + ", outside the record");
            break;
        case kNum:
            // Sets the annotation just read and, through num, those to come. Unlike SUB and AUX it
            // may stand before the first annotation, where it only sets the value carried on.
            num = signed_field(i);
            if (current) out.back().num = static_cast<std::int8_t>(num);
            break;
        case kChn:
            chan = static_cast<int>(i & 0xFF);
            if (current) out.back().chan = static_cast<std::uint8_t>(chan);
            break;
        case kSub:
            // A subtype belongs to one annotation and is not carried on, so without an annotation
            // there is nothing to hold it.
            if (!current) fail(here, "a SUB before any annotation");
            out.back().subtype = signed_field(i);
            break;
        case kAux: {
            if (!current) fail(here, "an AUX before any annotation");
            const std::size_t len = i, padded = i + (i & 1);
            // The check at the loop's head ensures that at is not beyond n, so n - at cannot wrap.
            // The padded length is compared, so an odd text also needs its padding byte.
            if (padded > n - at) {
                fail(here, "an auxiliary text of " + std::to_string(len) + " bytes where the file holds " +
                               std::to_string(n - at));
            }
            std::size_t keep = len;
            // Only one zero is dropped: six bytes "(AFIB" and a zero keep five, while a text
            // stored without a zero is kept whole.
            if (keep > 0 && data[at + keep - 1] == 0) --keep; // the writer's terminating zero
            out.back().text.assign(reinterpret_cast<const char*>(data + at), keep);
            at += padded;
            break;
        }
        default: {
            // Codes below SKIP arrive here. The new annotation takes the chan and num in force,
            // and a later CHN or NUM word may still change them.
            time += i;
            if (time > kMaxSample)
                fail(here, "an annotation at sample " + std::to_string(time) + ", outside the record");
            Annotation an;
            an.code = static_cast<std::uint8_t>(a);
            an.chan = static_cast<std::uint8_t>(chan);
            an.num = static_cast<std::int8_t>(num);
            an.annotator = annotator;
            out.push_back(std::move(an));
            times.push_back(time);
            current = true;
        }
        }
    }
    // Bytes after the end mark are not read. The count lets parse_annotation_file see whether the
    // mark was the file's last word.
    if (used) *used = at;
    const double resolution = take_time_resolution(out, times, origin);
    // A count of 500 is 0.5 s in a file of resolution 1000, but 2 s in a standard file of a 250 Hz
    // record.
    const double per_second = resolution > 0 ? resolution : rate;
    for (std::size_t k = 0; k < out.size(); ++k) out[k].onset = sample_onset(times[k], per_second);
    return out;
}

void put16(Bytes& b, unsigned word) {
    b.push_back(static_cast<std::uint8_t>(word & 0xFF));
    b.push_back(static_cast<std::uint8_t>((word >> 8) & 0xFF));
}

// The mask keeps a large value out of the code bits. Code 1 with value 100 gives 0x0464, written
// as 64 04, which parse_mit reads back.
void put_word(Bytes& b, int code, unsigned value) { put16(b, (static_cast<unsigned>(code) << 10) | (value & 0x3FF)); }

// Empty names are dropped: "atr,,qrs" gives two names and "" gives none. At the last name comma is
// the list's size, so start moves past it and the loop ends.
std::vector<std::string> split_names(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is kept, so that "/100" gives "/" and not an empty path; a bare name gives the current
// directory.
std::string dir_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

} // namespace

std::vector<Annotation> parse_annotation_file(const std::uint8_t* data, std::size_t n, double rate,
                                              std::uint16_t annotator, const std::string& origin) {
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (!(rate > 0)) throw Error(origin + ": annotations need the record's sampling rate");
    if (looks_aha(data, n)) {
        // An MIT file can begin like an AHA one. It is MIT where it reads as
        // MIT with its end mark the file's last word (an AHA file's padded
        // texts put a word 0 before its end), else AHA.
        try {
            std::size_t used = 0;
            std::vector<Annotation> mit = parse_mit(data, n, rate, annotator, origin, &used);
            if (used == n) return mit;
        } catch (const Error&) {
        }
        // Where neither reading succeeds, the error the caller sees is the AHA one, since that of
        // the MIT attempt was dropped.
        return parse_aha(data, n, rate, annotator, origin);
    }
    return parse_mit(data, n, rate, annotator, origin);
}

// Works in two passes: the first picks this annotator's annotations and counts what the format
// cannot hold, the second writes them in time order as differences. An annotation that is left out
// adds to one count only, because each such test ends in continue.
Bytes mit_annotation_bytes(const std::vector<Annotation>& annotations, std::uint16_t annotator, double rate,
                           const std::string& origin, std::vector<std::string>* notes) {
    struct Item {
        long long sample;
        std::size_t index;
    };
    std::vector<Item> items;
    std::size_t durations = 0, rounded = 0, before = 0, code0 = 0, cut = 0, header = 0;
    for (std::size_t k = 0; k < annotations.size(); ++k) {
        const Annotation& a = annotations[k];
        if (a.annotator != annotator) continue;
        if (a.code > annotation_code::kLast) {
            throw Error(origin + ": annotation code " + std::to_string(a.code) + " (the codes go to " +
                        std::to_string(annotation_code::kLast) + ")");
        }
        // Comes before annotation_sample, which makes an integer of the onset: a NaN or a huge
        // value has no sample number.
        if (!std::isfinite(a.onset) || std::fabs(a.onset * rate) > static_cast<double>(kMaxSample)) {
            throw Error(origin + ": an annotation at " + std::to_string(a.onset) + " s, outside any record");
        }
        const long long s = annotation_sample(a, rate);
        if (s < 0) {
            ++before;
            continue;
        }
        // Code 0 at the sample of the annotation before it would be written as the word 0, which
        // ends the file for a reader.
        if (a.code == annotation_code::kNotQrs) {
            ++code0;
            continue;
        }
        // A reader would take it for the file's time resolution.
        if (s == 0 && reads_as_time_resolution(a)) {
            ++header;
            continue;
        }
        // Onsets of EDF+ (100 ns) stand within a hundredth of a sample of theirs.
        if (std::fabs(static_cast<double>(s) - a.onset * rate) > 0.01) ++rounded;
        // A negative duration means that none is given, so zero counts as a duration.
        if (a.duration >= 0) ++durations;
        if (a.text.size() > kMaxAuxBytes) ++cut;
        items.push_back({s, k});
    }
    // An annotation word can only hold an interval of zero or more, so the samples must ascend.
    // The stable sort keeps the given order at equal samples.
    std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.sample < y.sample; });

    Bytes b;
    // The least the file can take, one word per annotation and the end mark; SKIPs, modifiers and
    // texts make it grow.
    b.reserve(items.size() * 2 + 2);
    long long time = 0;
    int num = 0, chan = 0;
    for (const Item& it : items) {
        const Annotation& a = annotations[it.index];
        const long long delta = it.sample - time;
        if (delta > 0x3FF) {
            // Intervals beyond 10 bits: SKIP, then the annotation at once.
            long long left = delta;
            while (left > 0) {
                // The interval is a signed 32-bit number, so a longer gap is split over several
                // SKIPs, whose intervals parse_mit adds up.
                const long long step = std::min<long long>(left, 0x7FFFFFFF);
                const auto v = static_cast<std::uint32_t>(step);
                put_word(b, kSkip, 0);
                // High half first, as pdp11_long reads it: a gap of 70000 is written as 1, then
                // 4464.
                put16(b, v >> 16), put16(b, v & 0xFFFF);
                left -= step;
            }
            put_word(b, a.code, 0);
        } else {
            put_word(b, a.code, static_cast<unsigned>(delta));
        }
        time = it.sample;
        // Written for each nonzero subtype, as a reader does not carry it on. The cast through
        // uint8_t turns -1 into 255 and leaves the upper bits clear; signed_field makes it -1
        // again.
        if (a.subtype != 0) put_word(b, kSub, static_cast<unsigned>(static_cast<std::uint8_t>(a.subtype)));
        // chan and num hold what a reader has in force at this point. They start at 0 as in
        // parse_mit, so a word is needed only where the value changes.
        if (a.chan != chan) put_word(b, kChn, a.chan), chan = a.chan;
        if (a.num != num) put_word(b, kNum, static_cast<unsigned>(static_cast<std::uint8_t>(a.num))), num = a.num;
        if (!a.text.empty()) {
            // At most 254 + 1 = 255, so the length fits one byte as well as the ten bits of the
            // word.
            const std::size_t len = std::min(a.text.size(), kMaxAuxBytes) + 1; // with the terminating zero
            put_word(b, kAux, static_cast<unsigned>(len));
            b.insert(b.end(), a.text.begin(), a.text.begin() + static_cast<std::ptrdiff_t>(len - 1));
            b.push_back(0);
            // Keeps the next word on an even offset. The text "AB" has length 3 with its zero, so
            // one more zero follows, not counted in the length.
            if (len & 1) b.push_back(0);
        }
    }
    // Written for an empty list too, which gives a file of two bytes that parse_mit accepts.
    put16(b, 0);

    if (notes) {
        const auto note = [&](std::size_t count, const std::string& what) {
            if (count) notes->push_back(origin + ": " + plural(count, "annotation") + " " + what);
        };
        note(durations, "with a duration: the durations are not kept (the WFDB annotation format holds none)");
        note(rounded, "between samples: put at the nearest sample");
        note(before, "before the record's start: not written");
        note(code0, "of code 0 (not an annotation code): not written");
        note(cut, "with a text beyond " + std::to_string(kMaxAuxBytes) + " bytes: cut to that length");
        note(header, "at sample 0 whose text opens as a time resolution's (\"" + std::string(kTimeResolution) +
                         "\"): not written (a reader would take it for the file's time base)");
    }
    return b;
}

// Looks at code, subtype and text only; that the annotation stands at sample 0 is for the caller
// to check.
bool reads_as_time_resolution(const Annotation& a) { return !resolution_field(a).empty(); }

// Neither '.' nor '/' passes, so a name from a selection cannot lead to another directory, and
// "100.atr.bak" is not an annotator "atr.bak".
bool valid_annotator_name(const std::string& name) {
    if (name.empty() || name == "hea" || name == "dat") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

namespace {

// Whether a file begins as a packed file does (which is no annotation file,
// whatever its name: "ecgtool pack r -o r.pack" writes one beside r).
// Only looked at, it does not become an input: "pack r -o r.pack" run again
// may replace it. Unreadable: reading it as an annotation file says so.
bool holds_packed_file(const std::string& path) {
    // Only the bytes actually read are matched, and a head that fits no known format counts as not
    // packed.
    unsigned char head[kSniffBytes] = {};
    const std::size_t got = peek_file(path, head, sizeof head);
    const FormatHandler* f = format_of_bytes(head, got);
    return f && f->packed_input;
}

} // namespace

std::vector<std::string> find_annotators(const std::string& record_path, const std::vector<std::string>& signal_files) {
    // The dot is part of the prefix, so that record 100 does not pick up 1000.atr.
    const std::string prefix = file_name_of(record_path) + ".";
    std::vector<std::string> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir_of(record_path), ec), end;
    // A directory that cannot be opened gives an empty list, and an error on the way ends the walk
    // with the names found so far; neither throws.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string name = file.substr(prefix.size());
        if (!valid_annotator_name(name)) continue;
        if (std::find(signal_files.begin(), signal_files.end(), file) != signal_files.end()) continue;
        // Kept apart from ec, so that one entry whose type cannot be read is skipped without
        // ending the walk.
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        // Recording files of other formats beside the record are not
        // annotators: those the format table names by extension, and others.
        if (!format_of_path("x." + name, unnamed_format()).unnamed) continue;
        static const char* const kOther[] = {"txt", "csv",  "json", "md", "svg", "ecgpack",
                                             "xyz", "flac", "mat",  "gz", "zip"};
        if (std::any_of(std::begin(kOther), std::end(kOther), [&](const char* o) { return name == o; })) continue;
        // Comes last because it opens the file, which the tests on the name alone often make
        // unnecessary.
        if (holds_packed_file(it->path().string())) continue;
        out.push_back(name);
    }
    // Directory order is unspecified; sorting makes the annotator indices the same from run to
    // run.
    std::sort(out.begin(), out.end());
    return out;
}

void read_annotators(RecordingHeader& h, const std::string& record_path, double rate, std::size_t frames,
                     const std::vector<std::string>& signal_files, const std::string& selection,
                     std::vector<std::string>* notes, bool allow_outside) {
    if (selection == "none") return;
    // Decides how a failure is treated below: a file merely found is noted and skipped, a named
    // one stops the read.
    const bool found = selection.empty();
    const std::vector<std::string> names = found ? find_annotators(record_path, signal_files) : split_names(selection);
    for (const std::string& name : names) {
        const std::string path = record_path + "." + name;
        // Must precede any use of the path, as a name from a selection may hold any characters.
        if (!valid_annotator_name(name)) {
            throw UsageError("--annotators: '" + name + "' is not an annotator name (letters, digits and '_')");
        }
        if (!allow_outside && !resolves_inside(path, dir_of(record_path))) {
            const std::string problem = path + ": a link out of the record's directory";
            if (!found) throw Error(problem + " (refused unless files outside it are allowed)");
            if (notes) notes->push_back(problem + ", left out");
            continue;
        }
        std::vector<Annotation> read;
        try {
            const Bytes bytes = read_file(path, kMaxAnnotationFileBytes, "an annotation file");
            // The place the name will take in h.annotators. The name is pushed only after the
            // parse succeeds, so a file left out uses up no index.
            const auto index = static_cast<std::uint16_t>(h.annotators.size());
            read = parse_annotation_file(bytes.data(), bytes.size(), rate, index, path);
        } catch (const Error& e) {
            if (!found) throw;
            if (notes) notes->push_back(std::string(e.what()) + ": not an annotation file, left out");
            continue;
        }
        h.annotators.push_back(name);
        // The onset just past the last frame: with 1000 frames at 250 per second it is 4 s, and an
        // annotation at exactly 4 s counts as after the end.
        const double end = sample_onset(static_cast<long long>(frames), rate);
        const auto after = static_cast<std::size_t>(
            std::count_if(read.begin(), read.end(), [&](const Annotation& a) { return a.onset >= end; }));
        if (after && notes) {
            notes->push_back(path + ": " + plural(after, "annotation") + " after the record's end (sample " +
                             std::to_string(frames) + "): kept");
        }
        if (h.annotations.empty()) {
            h.annotations = std::move(read);
        } else {
            h.annotations.insert(h.annotations.end(), std::make_move_iterator(read.begin()),
                                 std::make_move_iterator(read.end()));
        }
    }
}

void read_part_annotators(RecordingHeader& h, const std::vector<AnnotatedPart>& parts, double rate, std::size_t frames,
                          const std::string& selection, std::vector<std::string>* notes, bool allow_outside) {
    if (selection == "none" || parts.empty()) return;
    // An empty list means that each part reads whatever annotators it finds beside itself.
    const std::vector<std::string> named = selection.empty() ? std::vector<std::string>{} : split_names(selection);
    std::vector<bool> held(named.size(), false);
    const std::size_t before = h.annotations.size();
    std::size_t giving = 0; // parts that gave annotations
    for (const AnnotatedPart& part : parts) {
        std::string chosen; // the named annotators this part has
        // Narrows the selection to what this part has, because read_annotators throws for a named
        // file that is missing, while here one part holding it is enough.
        if (!named.empty()) {
            const std::vector<std::string> here = find_annotators(part.record_path, part.signal_files);
            for (std::size_t i = 0; i < named.size(); ++i) {
                if (!valid_annotator_name(named[i]) || std::find(here.begin(), here.end(), named[i]) == here.end()) {
                    continue;
                }
                chosen += (chosen.empty() ? "" : ",") + named[i];
                held[i] = true;
            }
            if (chosen.empty()) continue;
        }
        // Each part is read into a header of its own, so its annotator indices start at 0 and are
        // translated to those of h afterwards.
        RecordingHeader one;
        // The frames from the part's start to the record's end, so that the note on late
        // annotations is right in the part's own time; 0 for a part that starts beyond the end.
        const long long left = std::max(0LL, static_cast<long long>(frames) - part.first_frame);
        read_annotators(one, part.record_path, rate, static_cast<std::size_t>(left), part.signal_files, chosen, notes,
                        allow_outside);
        giving += one.annotations.empty() ? 0 : 1;
        for (Annotation& a : one.annotations) {
            // Matched by name, as the same annotator can have different indices in different
            // parts.
            a.annotator = annotator_index(h.annotators, one.annotators[a.annotator]);
            if (part.first_frame != 0) {
                // On a frame: the record's frame, exactly; between frames
                // (a file of a higher resolution): moved by the offset.
                const long long k = annotation_sample(a, rate);
                // At 250 per second, with the part at frame 1000, an onset of 0.4 s is frame 100
                // and becomes the onset of frame 1100. Computing it from the whole number avoids
                // the rounding of a sum, so it still compares equal to that frame's onset.
                a.onset = sample_onset(k, rate) == a.onset ? sample_onset(k + part.first_frame, rate)
                                                           : a.onset + sample_onset(part.first_frame, rate);
            }
            h.annotations.push_back(std::move(a));
        }
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (held[i]) continue;
        // As read_annotators names it: no part holds the file.
        RecordingHeader none;
        // Called for its error on a name no part could give; the header it fills is thrown away,
        // so h is not touched.
        read_annotators(none, parts.front().record_path, rate, frames, parts.front().signal_files, named[i], notes,
                        allow_outside);
    }
    // Each annotator's annotations together, in time order (the parts'
    // order among equal times).
    if (giving > 1) {
        // Starts at `before`, so annotations that h already held keep their places.
        std::stable_sort(h.annotations.begin() + static_cast<std::ptrdiff_t>(before), h.annotations.end(),
                         [](const Annotation& x, const Annotation& y) {
                             return x.annotator != y.annotator ? x.annotator < y.annotator : x.onset < y.onset;
                         });
    }
}

std::vector<std::string> add_annotation_files(OutputSet& out, const std::string& record_path, const RecordingHeader& h,
                                              double rate, const std::string& unnamed,
                                              std::vector<std::string>* notes) {
    // The annotator indices in use, in order.
    std::vector<std::uint16_t> used;
    // Files follow from the annotations, not from the list of names: an annotator without
    // annotations gets no file.
    for (const Annotation& a : h.annotations) {
        if (std::find(used.begin(), used.end(), a.annotator) == used.end()) used.push_back(a.annotator);
    }
    std::sort(used.begin(), used.end());
    std::vector<std::string> files;
    for (std::uint16_t index : used) {
        std::string name = annotator_name(h.annotators, index);
        if (name.empty()) name = unnamed;
        if (!valid_annotator_name(name)) {
            throw Error(record_path + ": '" + name + "' is not an annotator name (letters, digits and '_')");
        }
        const std::string path = record_path + "." + name;
        // Two indices can end in one name, for instance an unnamed annotator written as "atr"
        // beside one called "atr". The check runs before the path is added to out a second time.
        if (std::find(files.begin(), files.end(), path) != files.end()) {
            throw Error(path + ": two annotators of this name (give another with --annotator)");
        }
        const Bytes bytes = mit_annotation_bytes(h.annotations, index, rate, path, notes);
        out.add(path).write(bytes);
        files.push_back(path);
    }
    return files;
}

} // namespace ecgtool
