/*
 * Keeps a recording's header in step with its frames: when frames are dropped or the rate is made
 * whole, start time, date and annotation times are recomputed to match. Cutting samples ends in
 * the header cut, which in turn moves the start by way of day numbers, so midnight, month ends and
 * leap years carry over. Unit scales, prefiltering notes and block-wise reading of samples are
 * served here too.
 */
#include "records/model/recording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ecgtool {

// Units match by exact spelling; anything else gives 0, which makes calibrated() false.
double ChannelInfo::microvolts_per_unit() const {
    if (units == "mV") return 1000.0;
    // The two escaped bytes are the micro sign in UTF-8.
    if (units == "uV" || units == "\xc2\xb5V") return 1.0;
    if (units == "V") return 1e6;
    if (units == "nV") return 1e-3;
    if (units == "kV") return 1e9;
    return 0.0;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long days_of(long long y, long long m, long long d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // The term with 153 gives the days before a month counted from March: 0 for March, 31 for
    // April, 61 for May.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

void date_of(long long days, long long& y, long long& m, long long& d) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // Takes out the leap days before dividing by 365; the last term keeps day 146096, the last of
    // an era, in year 399 instead of 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

} // namespace

void move_start(RecordingHeader& h, double seconds) {
    int hh = 0, mm = 0, day = 0, month = 0, year = 0;
    double ss = 0;
    char tail = 0;
    // The extra %c catches trailing text: "10:00:00x" converts four items, not three, and counts
    // as unreadable.
    if (h.base_time.empty() || std::sscanf(h.base_time.c_str(), "%d:%d:%lf%c", &hh, &mm, &ss, &tail) != 3) return;
    const bool dated = !h.base_date.empty() &&
                       std::sscanf(h.base_date.c_str(), "%d/%d/%d%c", &day, &month, &year, &tail) == 3;
    constexpr long long kDayMs = 86400000;
    long long ms = std::llround(((hh * 60.0 + mm) * 60.0 + ss) * 1000.0) + std::llround(seconds * 1000.0);
    long long days = dated ? days_of(year, month, day) : 0;
    // Rounds down for negative times as well: -1 ms is day -1, and the next line turns it into
    // 86399999 ms. 23:59:59.5 moved by 0.75 s is 86400250 ms, so one day later at 00:00:00.250.
    // Without a date the time just wraps.
    days += ms >= 0 ? ms / kDayMs : -((kDayMs - 1 - ms) / kDayMs);
    ms = ((ms % kDayMs) + kDayMs) % kDayMs;
    char time[32];
    std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    h.base_time = time;
    if (ms % 1000 != 0) {
        std::snprintf(time, sizeof time, ".%03lld", ms % 1000);
        h.base_time += time;
    }
    if (dated) {
        long long y = 0, m = 0, d = 0;
        date_of(days, y, m, d);
        char date[48];
        std::snprintf(date, sizeof date, "%02lld/%02lld/%04lld", d, m, y);
        h.base_date = date;
    }
}

void add_prefiltering(Recording& rec, const std::string& stage) {
    if (stage.empty()) return;
    for (auto& ch : rec.channels) ch.prefilter += (ch.prefilter.empty() ? "" : " ") + stage;
}

std::size_t SampleSource::read(std::int16_t* out, std::size_t frames) {
    const std::size_t nch = rec_.channels.size();
    // next_ never passes the end, so the subtraction cannot wrap as long as the recording is not
    // shortened meanwhile; at the end 0 is returned.
    frames = std::min(frames, rec_.frames() - next_);
    std::copy_n(rec_.samples.data() + next_ * nch, frames * nch, out);
    next_ += frames;
    return frames;
}

void keep_frames(Recording& rec, std::size_t first, std::size_t end) {
    const std::size_t nch = rec.channels.size();
    end = std::min(end, rec.frames());
    // A reversed or out-of-range span becomes an empty one.
    first = std::min(first, end);
    // The tail goes first, while end * nch still counts from the original beginning.
    rec.samples.erase(rec.samples.begin() + static_cast<std::ptrdiff_t>(end * nch), rec.samples.end());
    rec.samples.erase(rec.samples.begin(), rec.samples.begin() + static_cast<std::ptrdiff_t>(first * nch));
    if (!rec.wide_samples.empty()) {
        rec.wide_samples.erase(rec.wide_samples.begin() + static_cast<std::ptrdiff_t>(end * nch),
                               rec.wide_samples.end());
        rec.wide_samples.erase(rec.wide_samples.begin(),
                               rec.wide_samples.begin() + static_cast<std::ptrdiff_t>(first * nch));
    }
    keep_header_frames(rec, first, end);
}

void keep_header_frames(Recording& rec, std::size_t first, std::size_t end) {
    const double rate = rec.exact_rate > 0 ? rec.exact_rate : static_cast<double>(rec.rate);
    const double from = static_cast<double>(first) / rate, to = static_cast<double>(end) / rate;
    std::vector<Annotation> kept;
    for (Annotation a : rec.annotations) {
        // At 360 Hz, frames 720 to 1440 span 2 s up to but not including 4 s: an onset of 2.5
        // becomes 0.5, one of 4.0 is dropped. Durations are not cut at the end.
        if (a.onset < from || a.onset >= to) continue;
        a.onset -= from;
        kept.push_back(a);
    }
    rec.annotations = std::move(kept);
    if (first > 0) move_start(rec, from);
}

Recording header_at_whole_rate(const Recording& rec) {
    Recording out = rec.header_only();
    out.channels = rec.channels;
    out.wide_channels = rec.wide_channels;
    // Annotations alone have no frames to keep: their times stay.
    if (rec.annotations_only() || !(rec.exact_rate > 0) || rec.rate <= 0 ||
        rec.exact_rate == static_cast<double>(rec.rate)) {
        return out;
    }
    for (Annotation& a : out.annotations) {
        // With 62.4725 Hz stored as 62, an onset of 100 s lies at frame 6247.25 and becomes about
        // 100.762 s. Negative durations are left unscaled.
        a.onset = a.onset * rec.exact_rate / rec.rate;
        if (a.duration >= 0) a.duration = a.duration * rec.exact_rate / rec.rate;
    }
    return out;
}

} // namespace ecgtool
