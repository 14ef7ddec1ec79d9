// A one-line progress bar on standard error, fed by the library's progress
// texts ("Filtering - 37%", "Decomposing record 3 from 12 - 50 %", ...) or
// by the host's own counts. Shown only when standard error is a terminal
// and the user did not ask for quiet.
#pragma once

#include <cstdio>
#include <string>

namespace ecgtool {

class Progress {
public:
    Progress(std::string task, bool enabled, std::FILE* out = stderr);
    ~Progress(); // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool enabled() const { return enabled_; }
    double fraction() const { return fraction_; }
    // Fraction done (0..1) and the text to show beside the bar.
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
    void draw();

    std::string task_;
    bool enabled_;
    std::FILE* out_;
    bool drawn_ = false;
    double fraction_ = 0.0;
    std::string text_;
    int last_permille_ = -1;
    std::string last_text_;
    // The record that the compressor's or reconstructor's texts are at.
    long long record_ = 0, records_ = 0;
    bool record_filtered_ = false;
};

// True when standard error is a terminal.
bool stderr_is_terminal();

} // namespace ecgtool
