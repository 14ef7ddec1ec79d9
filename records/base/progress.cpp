/*
 * Turns a library's status texts into one progress display. library_text parses a text, maps it to
 * a fraction of the whole run and passes it to update, which stores it and calls draw unless the
 * last drawing is too recent. draw either repaints one line in place or adds a line for each new
 * tenth. The record and filtering state kept between calls places texts that name no record.
 */
#include "records/base/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "records/base/standard_streams.hpp"
#include "records/base/terminal_text.hpp"
#include "records/base/text_parse.hpp"

namespace ecgtool {

namespace {

constexpr int kBarWidth = 30;
constexpr std::size_t kTextWidth = 44;

// The number that ends text just before '%' (blanks allowed between).
double percent_at_end(const std::string& text) {
    std::size_t end = text.rfind('%');
    if (end == std::string::npos) return -1;
    while (end > 0 && text[end - 1] == ' ') --end;
    std::size_t start = end;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    const auto v = parse_integer(std::string_view(text).substr(start, end - start));
    return v ? static_cast<double>(*v) / 100.0 : -1;
}

} // namespace

LibraryText parse_library_text(const std::string& text) {
    LibraryText t;
    t.percent = percent_at_end(text);
    // Searching backwards from position 0 can match only there, so this tests for a prefix.
    t.filtering = text.rfind("Filtering", 0) == 0;
    const std::size_t rec = text.find(" record ");
    const std::size_t from = text.find(" from ");
    if (rec != std::string::npos && from != std::string::npos && from > rec) {
        const std::size_t dash = text.find(" - ", from);
        // 8 and 6 are the lengths of " record " and " from ". In "Reading record 2 from 5 - 40%"
        // the pieces are "2" and "5"; without " - " the count runs to the end of the text.
        const auto i = parse_integer(std::string_view(text).substr(rec + 8, from - rec - 8));
        const auto n = parse_integer(
            std::string_view(text).substr(from + 6, dash == std::string::npos ? std::string::npos : dash - from - 6));
        if (i && n && *n > 0 && *i >= 1 && *i <= *n) t.record = *i, t.records = *n;
        else t.record = -1; // names a record, but not one of a known count
    }
    return t;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

double Progress::steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Progress::Style Progress::terminal_style() {
    const char* term = std::getenv("TERM");
    return !term || !*term || std::string(term) == "dumb" ? Style::lines : Style::bar;
}

Progress::Progress(std::string task, bool enabled, std::FILE* out, Clock clock)
    : Progress(std::move(task), enabled, out, std::move(clock), out == stderr ? terminal_style() : Style::bar) {}

Progress::Progress(std::string task, bool enabled, std::FILE* out, Clock clock, Style style)
    : task_(std::move(task)), enabled_(enabled), style_(style), out_(out), clock_(std::move(clock)) {}

void Progress::put(const std::string& text) {
    // After a failed write the display stays off: later updates return at once and the caller's
    // work goes on.
    if (!write_stream(out_, text)) enabled_ = false;
}

Progress::~Progress() { finish(); }

double Progress::fraction_of(const LibraryText& t) {
    if (t.record < 0) return -1;
    if (t.records > 0) {
        const double within = t.percent < 0 ? 0.0 : std::min(1.0, t.percent);
        // Record 2 of 5 at 40% gives (1 + 0.4) / 5 = 0.28.
        return (static_cast<double>(t.record - 1) + within) / static_cast<double>(t.records);
    }
    return t.percent;
}

double Progress::fraction_of(const std::string& text) { return fraction_of(parse_library_text(text)); }

void Progress::library_text(const char* text) {
    if (!enabled_ || !text) return;
    const std::string shown_text(text);
    const LibraryText t = parse_library_text(shown_text);
    double f = fraction_of(t);
    std::string shown = shown_text;
    if (t.records > 0) {
        record_ = t.record, records_ = t.records;
        if (t.percent < 0) {
            record_filtered_ = false; // a new record
        } else if (record_filtered_) {
            // After filtering, the record's own percentage fills the second half of its share:
            // record 2 of 5 at 40% gives (1 + 0.5 + 0.2) / 5 = 0.34.
            f = (static_cast<double>(record_ - 1) + 0.5 + t.percent / 2) / static_cast<double>(records_);
        }
    } else if (t.filtering && records_ > 0 && f >= 0) {
        record_filtered_ = true;
        // Filtering fills the first half of the share: 40% in record 2 of 5 gives (1 + 0.2) / 5 =
        // 0.24.
        f = (static_cast<double>(record_ - 1) + f / 2) / static_cast<double>(records_);
        shown = "record " + std::to_string(record_) + " from " + std::to_string(records_) + ": " + shown_text;
    }
    // A text with no usable percentage changes the text but keeps the fraction, and a lower
    // fraction does not move the bar back.
    update(f < 0 ? fraction_ : std::max(fraction_, f), shown);
}

void Progress::callback(void* tp, char* text) { static_cast<Progress*>(tp)->library_text(text); }

void Progress::update(double fraction, const std::string& text) {
    if (!enabled_) return;
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    text_ = text;
    const double now = clock_();
    // Only the bar style sets drawn_, so lines are not held back here; draw limits them to one per
    // new tenth. A skipped update has still stored its fraction and text.
    if (drawn_ && now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    draw();
}

void Progress::draw() {
    if (style_ == Style::lines) {
        const int tenths = static_cast<int>(fraction_ * 10);
        if (tenths <= tenths_shown_) return;
        tenths_shown_ = tenths;
        char pct[16];
        std::snprintf(pct, sizeof pct, " %3d%% ", tenths * 10);
        put(task_ + pct + terminal_safe(text_.size() > kTextWidth ? text_.substr(0, kTextWidth) : text_) + "\n");
        ++redraws_;
        return;
    }
    const int fill = static_cast<int>(fraction_ * kBarWidth);
    std::string line = "\r" + task_ + " [";
    line.append(static_cast<std::size_t>(fill), '#');
    line.append(static_cast<std::size_t>(kBarWidth - fill), '.');
    char pct[16];
    std::snprintf(pct, sizeof pct, "] %3d%% ", static_cast<int>(fraction_ * 100));
    line += pct;
    line += terminal_safe(text_.size() > kTextWidth ? text_.substr(0, kTextWidth) : text_);
    // Erases what a longer earlier text left at the end of the line.
    line += "\x1b[K";
    put(line);
    drawn_ = true;
    ++redraws_;
}

void Progress::finish() {
    if (drawn_) {
        if (style_ == Style::bar && enabled_) put("\r\x1b[K");
        // Cleared so that a second call, such as the destructor's after an explicit finish, writes
        // nothing.
        drawn_ = false;
    }
}

} // namespace ecgtool
