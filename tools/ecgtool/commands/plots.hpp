// The plot a command writes with --plot: its traces and the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"
#include "commands/requests.hpp"
#include "records/host/round_trip.hpp"
#include "records/model/recording.hpp"
#include "plot/svg_plot.hpp"

namespace ecgtool {

// The plot asked for, set up for a recording: its file and window, without
// series; an empty path: none.
struct PlotSetup {
    std::string path;
    PlotContent content;
};
// UsageError when the window starts beyond the recording.
PlotSetup plot_setup(const PlotRequest& request, const Recording& rec, const std::string& what);
// The same for a recording of `frames` frames that rec describes.
PlotSetup plot_setup(const PlotRequest& request, const Recording& rec, std::size_t frames, const std::string& what);

// Input and Filtered for the filters; Packed (what was packed, drawn wide
// and pale), Restored (drawn thin and dark over it) and the Error lane
// (restored - packed) for the compression round trip.
enum class Trace { Input, Filtered, Packed, Restored, Error };

// A trace of interleaved samples of `channels` channels (the first of them
// plotted, one per lead), starting at recording frame `start`, drawn
// `width` mm wide: the input goes to the upper lane of a lead, processed
// traces below it. Only the frames of the plot's window are copied (none
// when no plot is asked for).
PlotSeries trace(Trace kind, const char* label, double width, const PlotSetup& setup,
                 const std::vector<std::int16_t>& samples, int channels, long long start = 0);

// The round trip's traces: the input (of input_channels channels), what was
// packed and what was restored (t's windows) and their difference, with
// the records' boundaries marked.
std::vector<PlotSeries> round_trip_traces(PlotSetup& setup, const std::vector<std::int16_t>& input, int input_channels,
                                          const RoundTrip& t);

// The plot asked for, rendered, with its report line; empty path: none.
struct RenderedPlot {
    std::string path, svg, line;
};
RenderedPlot render_plot(PlotSetup setup, std::vector<PlotSeries> series);
// Adds it to the command's outputs when there is one.
void add_plot(OutputSet& out, const RenderedPlot& plot);

} // namespace ecgtool
