/*
 * Converts annotations to and from the time-stamped lists of an EDF+ annotation signal and works
 * out how many bytes each data record needs for them. Times are handled as whole 100 ns ticks
 * between the text form and the double seconds of an Annotation, so writing and reading agree to
 * the digit. On the way out, annotation_tal wraps a text that edf_annotation_text has to have
 * built beforehand, and plan_annotations needs only the lengths of the finished lists. On the way
 * in, parse_tals splits a record's bytes and passes each text through read_edf_annotation_text.
 */
#include "records/formats/edf_annotations.hpp"

#include <algorithm>
#include <cmath>

#include "records/base/limits.hpp"

namespace ecgtool {

namespace {

// Tied to the literal 7 in seconds_text and parse_seconds: seven decimals make one tick, so the
// three change together.
constexpr long long kTicksPerSecond = 10000000;

// "+12.5", "-0.0000001", "+0".
std::string seconds_text(long long ticks) {
    std::string out = ticks < 0 ? "-" : "+";
    // Negated as unsigned, because the most negative long long has no positive counterpart.
    const unsigned long long t = ticks < 0 ? 0ULL - static_cast<unsigned long long>(ticks)
                                           : static_cast<unsigned long long>(ticks);
    out += std::to_string(t / kTicksPerSecond);
    unsigned long long frac = t % kTicksPerSecond;
    if (frac) {
        std::string digits = std::to_string(frac);
        // Leading zeros restore the place value: 500000 ticks become "0500000" and then ".05", not
        // ".5". The trimming below stops in time because frac is not 0 here.
        digits.insert(0, 7 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

// Bytes of the timekeeping TAL of record r.
struct Records {
    std::size_t count;
    long long first_ticks, ticks;
    std::size_t timekeeping_bytes(std::size_t r) const {
        return timekeeping_tal(first_ticks + static_cast<long long>(r) * ticks).size();
    }
};

// Whether records of `bytes` hold the TALs in order; the first annotation
// of each record into first when given.
bool fits(const std::vector<std::uint32_t>& lengths, const Records& records, std::size_t bytes,
          std::vector<std::size_t>* first) {
    // Index of the first annotation not yet placed. Filling is greedy and keeps the order: with 20
    // bytes, 5-byte timekeeping TALs and lengths 8, 8, 6, record 0 takes one (13 bytes, 21 would
    // be too many) and record 1 the other two (19), so first becomes 0, 1, 3.
    std::size_t next = 0;
    if (first) first->assign(1, 0);
    for (std::size_t r = 0; r < records.count; ++r) {
        std::size_t used = records.timekeeping_bytes(r);
        if (used > bytes) return false;
        while (next < lengths.size() && used + lengths[next] <= bytes) used += lengths[next++];
        if (first) first->push_back(next);
    }
    return next == lengths.size();
}

// "+12.5" as ticks; false when it is not a signed decimal whose ticks fit
// 64 bits (up to 922337203684 s).
bool parse_seconds(const char* p, std::size_t n, bool sign_required, long long* ticks) {
    std::size_t i = 0;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    } else if (sign_required) {
        return false;
    }
    long long whole = 0, frac = 0;
    std::size_t digits = 0, frac_digits = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
        whole = whole * 10 + (p[i++] - '0');
        // The limit times 10^7 plus a fraction of 9999999 still fits 64 bits. Leading zeros count
        // towards the 12 digits.
        if (++digits > 12 || whole > 922337203684) return false;
    }
    // A digit is required before the point: ".5" is refused, while "5." reads as 5.
    if (digits == 0) return false;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && p[i] >= '0' && p[i] <= '9') {
            // Beyond 100 ns: cut (the resolution kept).
            if (frac_digits < 7) frac = frac * 10 + (p[i] - '0'), ++frac_digits;
            ++i;
        }
    }
    if (i != n) return false;
    while (frac_digits < 7) frac *= 10, ++frac_digits;
    // The fraction was padded to seven digits first: "12.05" gives 5, then 500000, and so
    // 120500000 ticks.
    const long long t = whole * kTicksPerSecond + frac;
    *ticks = negative ? -t : t;
    return true;
}

} // namespace

// Annotations appended before a malformed TAL is met stay in out when the problem is returned.
std::string parse_tals(const char* data, std::size_t n, long long first_ticks, bool timekeeping,
                       std::vector<Annotation>* out) {
    std::size_t at = 0;
    // A zero byte where a TAL would start is the padding after the last one.
    while (at < n && data[at] != '\0') {
        const char* tal = data + at;
        const std::size_t end = std::find(tal, data + n, '\0') - data;
        if (end == n) return "an annotation list without its closing zero byte";
        const std::size_t len = end - at;
        // "+onset[\x15duration]\x14[text\x14]..."
        const char* first = std::find(tal, tal + len, '\x14');
        if (first == tal + len || tal[len - 1] != '\x14') return "an annotation list without its separators";
        const char* dur = std::find(tal, first, '\x15');
        // A duration of -1 stands for none given; parsed ones cannot be negative, as a sign is
        // refused below.
        long long onset = 0, duration = -1;
        if (!parse_seconds(tal, static_cast<std::size_t>(dur - tal), true, &onset)) return "a bad onset";
        if (dur != first && (dur[1] == '+' || dur[1] == '-' ||
                             !parse_seconds(dur + 1, static_cast<std::size_t>(first - dur - 1), false, &duration))) {
            return "a bad duration";
        }
        const auto add = [&](const char* from, const char* to) {
            Annotation a;
            // Subtracted as integers before the division, so no rounding enters through the record
            // offset.
            a.onset = static_cast<double>(onset - first_ticks) / kTicksPerSecond;
            a.duration = duration < 0 ? -1.0 : static_cast<double>(duration) / kTicksPerSecond;
            a.text.assign(from, to);
            read_edf_annotation_text(a);
            out->push_back(std::move(a));
        };
        // The first TAL of a record's first annotation signal keeps the
        // record's time; any other TAL without a text is an annotation with
        // an empty one.
        const bool keeps_time = timekeeping && at == 0;
        bool any = false;
        // One TAL may carry several texts: each non-empty one becomes an annotation of its own
        // with the shared onset and duration, even in the timekeeping TAL.
        for (const char* t = first + 1; t < tal + len;) {
            const char* stop = std::find(t, tal + len, '\x14');
            if (stop != t) add(t, stop), any = true;
            t = stop + 1;
        }
        if (!any && !keeps_time) add(first, first);
        at = end + 1;
    }
    return "";
}

namespace {

// The fields of a text that starts with a mnemonic: false for any other.
bool parse_coded_text(const std::string& text, Annotation* a) {
    // Mnemonics are one character, or "[N]" for the unnamed codes.
    std::size_t len = 1;
    if (text.empty()) return false;
    if (text[0] == '[' && text.size() > 2) {
        const std::size_t close = text.find(']');
        if (close != std::string::npos && close <= 3) len = close + 1;
    }
    const int code = annotation_code_of(text.substr(0, len));
    if (code < 0) return false;
    std::size_t at = len;
    int fields[3] = {0, 0, 0};
    if (at < text.size() && text[at] == '{') {
        ++at;
        for (int k = 0; k < 3; ++k) {
            const bool negative = at < text.size() && text[at] == '-';
            at += negative ? 1 : 0;
            const std::size_t digits = at;
            int v = 0;
            // Four digits at most keep v far from overflow; a fifth fails the separator test
            // below.
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 4) {
                v = v * 10 + (text[at++] - '0');
            }
            if (at == digits || at >= text.size() || text[at] != (k < 2 ? ',' : '}')) return false;
            fields[k] = negative ? -v : v;
            ++at;
        }
        // These are the ranges of the int8, uint8 and int8 members, so the casts below lose
        // nothing.
        if (fields[0] < -128 || fields[0] > 127 || fields[1] < 0 || fields[1] > 255 || fields[2] < -128 ||
            fields[2] > 127) {
            return false;
        }
    }
    // Only a blank or the end may follow, so a word such as "Noise" is not taken for the mnemonic
    // "N". The output is first written after this last check.
    if (at < text.size() && text[at] != ' ') return false;
    a->code = static_cast<std::uint8_t>(code);
    a->subtype = static_cast<std::int8_t>(fields[0]);
    a->chan = static_cast<std::uint8_t>(fields[1]);
    a->num = static_cast<std::int8_t>(fields[2]);
    a->text = at < text.size() ? text.substr(at + 1) : std::string();
    return true;
}

} // namespace

std::string edf_annotation_text(const Annotation& a) {
    if (a.code == annotation_code::kNote && a.subtype == 0 && a.chan == 0 && a.num == 0) {
        // The reader's own parser decides whether a plain comment is ambiguous, which keeps both
        // directions in step.
        Annotation read;
        if (!parse_coded_text(a.text, &read)) return a.text;
    }
    std::string out = annotation_mnemonic(a.code);
    if (a.subtype != 0 || a.chan != 0 || a.num != 0) {
        out += "{" + std::to_string(a.subtype) + "," + std::to_string(a.chan) + "," + std::to_string(a.num) + "}";
    }
    if (!a.text.empty()) out += " " + a.text;
    return out;
}

void read_edf_annotation_text(Annotation& a) {
    Annotation coded;
    if (parse_coded_text(a.text, &coded)) {
        a.code = coded.code, a.subtype = coded.subtype, a.chan = coded.chan, a.num = coded.num;
        a.text = std::move(coded.text);
    } else {
        a.code = annotation_code::kNote, a.subtype = 0, a.chan = 0, a.num = 0;
    }
}

// Rounds to the nearest tick, since a value like 0.1 has no exact double. The result is meaningful
// only for times that annotation_problem accepts: 1e11 s is 1e18 ticks, within 64 bits.
long long annotation_ticks(double seconds) { return std::llround(seconds * static_cast<double>(kTicksPerSecond)); }

std::string annotation_tal(const Annotation& a) {
    std::string tal = seconds_text(annotation_ticks(a.onset));
    // The plus sign is dropped because parse_tals refuses a signed duration.
    if (a.duration >= 0) tal += '\x15' + seconds_text(annotation_ticks(a.duration)).substr(1);
    tal += '\x14';
    tal += a.text;
    tal += '\x14';
    tal += '\0';
    return tal;
}

// The explicit length 3 keeps the closing zero byte, at which a plain literal would end.
std::string timekeeping_tal(long long ticks) { return seconds_text(ticks) + std::string("\x14\x14\0", 3); }

std::string annotation_problem(const Annotation& a) {
    // Written as a negated comparison so that NaN is caught too.
    if (!(std::fabs(a.onset) <= kMaxAnnotationSeconds)) {
        return "onset " + limits::shown(a.onset) + " s lies beyond +-" + limits::shown(kMaxAnnotationSeconds) + " s";
    }
    if (!(a.duration <= kMaxAnnotationSeconds) && !(a.duration < 0)) {
        return "duration " + limits::shown(a.duration) + " s lies beyond " + limits::shown(kMaxAnnotationSeconds) + " s";
    }
    if (a.text.size() > kMaxAnnotationText) {
        return "text of " + std::to_string(a.text.size()) + " bytes; EDF+ readers here take at most " +
               std::to_string(kMaxAnnotationText);
    }
    return "";
}

bool plan_annotations(const std::vector<std::uint32_t>& tal_lengths, std::size_t count, long long first_ticks,
                      long long record_ticks, std::size_t unit, std::size_t max_bytes, AnnotationLayout* out) {
    if (count == 0) return false;
    const Records records{count, first_ticks, record_ticks};
    // unit must not be 0; with unit 2, 15 bytes become 16.
    const auto round_up = [unit](std::size_t b) { return (b + unit - 1) / unit * unit; };
    // Bounds: every record holds its own timekeeping TAL (the last has the
    // most whole-second digits, another at most ".1234567" more) and the
    // first holds one annotation at least.
    std::size_t lo = records.timekeeping_bytes(count - 1), total = 0;
    for (std::uint32_t len : tal_lengths) {
        lo = std::max(lo, records.timekeeping_bytes(0) + len);
        total += len;
    }
    // Room for everything in a single record, so a larger size is never needed.
    std::size_t hi = records.timekeeping_bytes(count - 1) + 8 + total;
    lo = round_up(lo), hi = round_up(hi);
    if (lo > max_bytes) return false;
    hi = std::min(hi, max_bytes / unit * unit);
    // Establishes what the bisection relies on: hi always fits. The layout in out is untouched
    // when this fails.
    if (!fits(tal_lengths, records, hi, nullptr)) return false;
    // Fitting is monotonic in the size: the smallest one by bisection over
    // multiples of unit.
    while (lo < hi) {
        // Halved in whole units and rounded down, so mid stays below hi and the loop ends: unit 3,
        // lo 30 and hi 45 give 36.
        const std::size_t mid = (lo / unit + (hi - lo) / unit / 2) * unit;
        if (fits(tal_lengths, records, mid, nullptr)) hi = mid;
        else lo = mid + unit;
    }
    out->bytes = lo;
    // Run once more at the chosen size, this time to record where each record's annotations begin.
    fits(tal_lengths, records, lo, &out->first);
    return true;
}

} // namespace ecgtool
