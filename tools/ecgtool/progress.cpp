/*
 * Draws a progress bar that is rewritten in place on one terminal line. Library texts enter
 * through callback(), which hands them to library_text(); that reads a fraction from the wording,
 * combines it with the remembered record position and passes it to update(). Host counts go to
 * update() directly. update() drops calls that would change nothing visible, draw() writes the
 * line, and finish() or the destructor erases it.
 */
#include "progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text_parse.hpp"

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

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::string task, bool enabled, std::FILE* out)
    : task_(std::move(task)), enabled_(enabled), out_(out) {}

Progress::~Progress() { finish(); }

double Progress::fraction_of(const std::string& text) {
    const double pct = percent_at_end(text);
    const std::size_t rec = text.find(" record ");
    const std::size_t from = text.find(" from ");
    // Both words must occur in this order, since the record number is cut out between them; 8 and
    // 6 are the lengths of " record " and " from ".
    if (rec != std::string::npos && from != std::string::npos && from > rec) {
        const auto i = parse_integer(std::string_view(text).substr(rec + 8, from - rec - 8));
        const std::size_t dash = text.find(" - ", from);
        const auto n = parse_integer(std::string_view(text).substr(from + 6, dash == std::string::npos
                                                                                  ? std::string::npos
                                                                                  : dash - from - 6));
        // Checked before the division: a count of zero or a record outside 1..n makes the fraction
        // unknown.
        if (!i || !n || *n <= 0 || *i < 1 || *i > *n) return -1;
        const double within = pct < 0 ? 0.0 : std::min(1.0, pct);
        // Records before this one count as done: "record 3 from 12 - 50 %" gives (2 + 0.5) / 12,
        // about 0.21. Without a percentage the record counts as just begun, here 2 / 12.
        return (static_cast<double>(*i - 1) + within) / static_cast<double>(*n);
    }
    return pct;
}

void Progress::library_text(const char* text) {
    if (!enabled_ || !text) return;
    const std::string t(text);
    double f = fraction_of(t);
    std::string shown = t;
    const std::size_t rec = t.find(" record "), from = t.find(" from ");
    if (f >= 0 && rec != std::string::npos && from != std::string::npos) {
        record_ = parse_integer(std::string_view(t).substr(rec + 8, from - rec - 8)).value_or(0);
        const std::size_t dash = t.find(" - ", from);
        records_ = parse_integer(std::string_view(t).substr(from + 6, dash == std::string::npos ? std::string::npos : dash - from - 6))
                       .value_or(0);
        const double pct = percent_at_end(t);
        if (pct < 0) {
            // A record text without a percentage announces the record, so the filtering seen
            // earlier no longer applies.
            record_filtered_ = false; // a new record
        } else if (record_filtered_ && records_ > 0) {
            // Once filtering was seen, the channels fill only the second half: record 3 of 12 at
            // 50 % gives (2 + 0.5 + 0.25) / 12, about 0.23. Without it, the record's percentage
            // keeps its full range.
            f = (static_cast<double>(record_ - 1) + 0.5 + pct / 2) / static_cast<double>(records_);
        }
    } else if (t.rfind("Filtering", 0) == 0 && records_ > 0 && f >= 0) {
        record_filtered_ = true;
        f = (static_cast<double>(record_ - 1) + f / 2) / static_cast<double>(records_);
        shown = "record " + std::to_string(record_) + " from " + std::to_string(records_) + ": " + t;
    }
    // The bar never moves back here; a text without a readable fraction changes only the words
    // beside it.
    update(f < 0 ? fraction_ : std::max(fraction_, f), shown);
}

void Progress::callback(void* tp, char* text) { static_cast<Progress*>(tp)->library_text(text); }

void Progress::update(double fraction, const std::string& text) {
    if (!enabled_) return;
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    text_ = text;
    const int permille = static_cast<int>(fraction_ * 1000);
    // Redraws only for a new text or a step of 0.1 %, which keeps frequent callbacks cheap.
    // last_permille_ starts at -1, so the first call draws.
    if (permille == last_permille_ && text_ == last_text_) return;
    last_permille_ = permille;
    last_text_ = text_;
    draw();
}

void Progress::draw() {
    // update() has clamped the fraction to 0..1, so fill lies in 0..kBarWidth and the unsigned
    // remainder below cannot wrap.
    const int fill = static_cast<int>(fraction_ * kBarWidth);
    std::string line = "\r" + task_ + " [";
    line.append(static_cast<std::size_t>(fill), '#');
    line.append(static_cast<std::size_t>(kBarWidth - fill), '.');
    char pct[16];
    std::snprintf(pct, sizeof pct, "] %3d%% ", static_cast<int>(fraction_ * 100));
    line += pct;
    line += text_.size() > kTextWidth ? text_.substr(0, kTextWidth) : text_;
    // Erases to the end of the line, or the tail of a longer earlier text would stay visible.
    line += "\x1b[K";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
}

void Progress::finish() {
    // drawn_ makes this repeatable: after an explicit call the destructor writes nothing.
    if (drawn_) {
        std::fputs("\r\x1b[K", out_);
        std::fflush(out_);
        drawn_ = false;
    }
}

} // namespace ecgtool
