// A one-line progress bar on standard error, fed by the library's progress
// texts ("Filtering - 37%", "Decomposing record 3 from 12 - 50 %", ...) or
// by the host's own counts. Shown only when standard error is a terminal
// and the user did not ask for quiet; redrawn at most ten times a second.
// A terminal that cannot redraw a line (TERM unset, empty or "dumb") gets a
// plain line per tenth done instead. Texts are shown with their control
// characters escaped; a failed write stops the display.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace ecgtool {

// What a library progress text says: "<what> record i from n - N %",
// "Filtering - N%" (a channel of the current record), or neither.
struct LibraryText {
    double percent = -1;   // N / 100; negative when the text ends without one
    long long record = 0;  // i and n; 0 when the text names no record
    long long records = 0;
    bool filtering = false; // "Filtering - N%"
};
LibraryText parse_library_text(const std::string& text);

class Progress {
public:
    // Monotonic seconds; the bar's redraw limit reads it.
    using Clock = std::function<double()>;
    static double steady_seconds();
    static constexpr double kRedrawInterval = 0.1;

    // How progress is shown: a redrawn bar, or a plain line per tenth.
    enum class Style { bar, lines };
    // The style standard error's terminal can take, by TERM.
    static Style terminal_style();

    // style: the default is terminal_style() for stderr, else a bar.
    Progress(std::string task, bool enabled, std::FILE* out = stderr, Clock clock = steady_seconds);
    Progress(std::string task, bool enabled, std::FILE* out, Clock clock, Style style);
    ~Progress(); // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool enabled() const { return enabled_; }
    double fraction() const { return fraction_; }
    long long redraws() const { return redraws_; }
    // Fraction done (0..1) and the text to show beside the bar. Drawn when
    // kRedrawInterval has passed since the last drawing (the first at once).
    void update(double fraction, const std::string& text);
    // A text of the library; the fraction is read from it. Within a
    // record, its filtering counts as the first half, its channels as the
    // second.
    void library_text(const char* text);
    void finish();

    // The ProgressCallback the library calls: TP is the Progress object.
    static void callback(void* tp, char* text);

    // Fraction of a whole run that a library text stands for (exposed for
    // tests): "Filtering - N%" -> N/100; "... record i from n - N %" ->
    // (i - 1 + N/100) / n; 1 for the final " 100%"; negative when unknown.
    static double fraction_of(const std::string& text);

private:
    static double fraction_of(const LibraryText& t);
    void draw();

    void put(const std::string& text);

    std::string task_;
    bool enabled_;
    Style style_ = Style::bar;
    int tenths_shown_ = -1; // lines style: the last tenth written
    std::FILE* out_;
    Clock clock_;
    bool drawn_ = false;
    double fraction_ = 0.0;
    std::string text_;
    double last_draw_ = 0;
    long long redraws_ = 0;
    // The record that the compressor's or reconstructor's texts are at.
    long long record_ = 0, records_ = 0;
    bool record_filtered_ = false;
};

// True when standard error is a terminal.
bool stderr_is_terminal();

} // namespace ecgtool
