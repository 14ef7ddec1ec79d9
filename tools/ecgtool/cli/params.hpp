// The library parameters of a command, from its options and the input
// recording: the checks that depend on the recording (cut-offs below half
// its rate, the FIR's taps, one zero level per lead, the plot window inside
// it) are made here, before any work starts.
#pragma once

#include <string>

#include "cli/options.hpp"
#include "host/host.hpp"
#include "model/recording.hpp"
#include "plot/svg_plot.hpp"

namespace ecgtool {

// The progress bar is drawn on a terminal unless --quiet.
bool show_progress(const Args& a);

// Error when the recording's rate lies beyond what the tool processes.
void check_rate(const Recording& rec);

// --lp, --hp, --length, --zero and --no-hp.
FilterParams filter_params(const Args& a, const Recording& rec);
// filter_params and --block, --mode, --no-lp, --no-hp.
StreamParams stream_params(const Args& a, const Recording& rec);
// --lp, --hp, --seconds and --zero; at most the record's channel count.
PackParams pack_params(const Args& a, const Recording& rec);

// The --plot output and its window (--from, --duration), without series.
struct PlotRequest {
    std::string path; // empty: no plot
    PlotContent content;
};
PlotRequest plot_request(const Args& a, const Recording& rec, const std::string& what);
// The same for a recording of `frames` frames that rec describes.
PlotRequest plot_request(const Args& a, const Recording& rec, std::size_t frames, const std::string& what);

} // namespace ecgtool
