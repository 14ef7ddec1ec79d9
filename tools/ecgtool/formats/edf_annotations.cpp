/*
 * Builds EDF+ annotation lists (TALs) and works out how many bytes each data record needs for
 * them. Times are rounded to whole ticks of 100 ns and then printed as decimal text, so the length
 * of a TAL is exact before anything is laid out. The planner takes the lengths of finished TALs,
 * places them in order behind each record's timekeeping TAL and searches for the smallest record
 * size that holds them all.
 */
#include "formats/edf_annotations.hpp"

#include <cmath>

#include "base/limits.hpp"

namespace ecgtool {

namespace {

constexpr long long kTicksPerSecond = 10000000;

// "+12.5", "-0.0000001", "+0".
std::string seconds_text(long long ticks) {
    std::string out = ticks < 0 ? "-" : "+";
    // Subtracting from zero in unsigned arithmetic also gives the magnitude of the lowest long
    // long, which a signed negation would overflow.
    const unsigned long long t = ticks < 0 ? 0ULL - static_cast<unsigned long long>(ticks)
                                           : static_cast<unsigned long long>(ticks);
    out += std::to_string(t / kTicksPerSecond);
    unsigned long long frac = t % kTicksPerSecond;
    if (frac) {
        std::string digits = std::to_string(frac);
        // As a number frac has lost its leading zeros: 500000 ticks give "500000", padded to
        // "0500000" and trimmed to "05", so the text is "+0.05" and not "+0.5".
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
    // Greedy: a TAL that no longer fits waits for the next record. On success first has count + 1
    // entries, and record r holds the TALs from first[r] up to but excluding first[r + 1]. Two
    // records of 16 bytes, each with a 5-byte timekeeping TAL, and two TALs of 10 bytes give {0,
    // 1, 2}.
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

} // namespace

long long annotation_ticks(double seconds) { return std::llround(seconds * static_cast<double>(kTicksPerSecond)); }

std::string annotation_tal(const Annotation& a) {
    std::string tal = seconds_text(annotation_ticks(a.onset));
    // A negative duration means none is written. substr(1) drops the plus sign, which EDF+ wants
    // on onsets only.
    if (a.duration >= 0) tal += '\x15' + seconds_text(annotation_ticks(a.duration)).substr(1);
    tal += '\x14';
    tal += a.text;
    tal += '\x14';
    tal += '\0';
    return tal;
}

// The explicit length 3 keeps the closing NUL, at which a plain literal would end.
std::string timekeeping_tal(long long ticks) { return seconds_text(ticks) + std::string("\x14\x14\0", 3); }

std::string annotation_problem(const Annotation& a) {
    // The negated comparison also rejects NaN, which llround could not turn into ticks.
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
    const auto round_up = [unit](std::size_t b) { return (b + unit - 1) / unit * unit; };
    // The last record's timekeeping TAL is the longest.
    std::size_t lo = records.timekeeping_bytes(count - 1), total = 0;
    for (std::uint32_t len : tal_lengths) {
        lo = std::max(lo, records.timekeeping_bytes(0) + len);
        total += len;
    }
    std::size_t hi = records.timekeeping_bytes(count - 1) + total;
    lo = round_up(lo), hi = round_up(hi);
    if (lo > max_bytes) return false;
    hi = std::min(hi, max_bytes / unit * unit);
    // From here on hi is a size that fits, so the bisection ends on one that does; out stays
    // untouched when the plan fails.
    if (!fits(tal_lengths, records, hi, nullptr)) return false;
    // Fitting is monotonic in the size: the smallest one by bisection over
    // multiples of unit.
    while (lo < hi) {
        const std::size_t mid = (lo / unit + (hi - lo) / unit / 2) * unit;
        if (fits(tal_lengths, records, mid, nullptr)) hi = mid;
        else lo = mid + unit;
    }
    out->bytes = lo;
    fits(tal_lengths, records, lo, &out->first);
    return true;
}

} // namespace ecgtool
