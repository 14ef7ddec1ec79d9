// The command line parsed into the commands' typed requests. The usage
// errors that need no input (a missing -o, --raw layout options without
// --raw) are raised here, before any input is read.
#pragma once

#include <string>

#include "cli/options.hpp"
#include "commands/requests.hpp"

namespace ecgtool {

// --format if given; else .edf/.bdf of out_path; else the format of the
// command's input recording (WFDB for --raw input, a packed file or none).
OutputChoice output_choice(const Args& a, const std::string& out_path);

// The requests of one command line, each parsed from it when asked for.
class LineRequests {
public:
    explicit LineRequests(const Args& a) : a_(a) {}

    // The progress bar: on a terminal unless --quiet.
    bool show_progress() const;
    // The recording that the positional argument and the input options
    // name; UsageError for --raw layout options without --raw.
    InputRequest input_request() const;
    FilterRequest filter_request() const;
    // --preset, --notch, --harmonics, --zero-phase; UsageError for a preset
    // with --lp or --hp.
    DiagnosticRequest diagnostic_request() const;
    StreamRequest stream_request() const;
    // The recording that option o names, in its output format.
    OutputRequest output_request(const OptionSpec& o) const;
    PackRequest pack_request() const;
    // --plot and its window.
    PlotRequest plot_request() const;

    // UsageError when -o is not given ("CMD needs -o WHAT").
    void require_output(const char* what) const;
    // UsageError unless -o, --plot or both are given.
    void require_output_or_plot() const;

private:
    const Args& a_;
};

} // namespace ecgtool
