// The plot a command writes with --plot: its traces and the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params.hpp"
#include "svg_plot.hpp"

namespace ecgtool {

// Input and Filtered for the filters; Packed (what was packed, drawn wide
// and pale), Restored (drawn thin and dark over it) and the Error lane
// (restored - packed) for the compression round trip.
enum class Trace { Input, Filtered, Packed, Restored, Error };

// A trace of interleaved samples, drawn `width` mm wide, starting at recording frame `start`: the
// input goes to the upper lane of a lead, processed traces below it.
PlotSeries trace(Trace kind, const char* label, double width, std::vector<std::int16_t> samples,
                 long long start = 0);

// The round trip's traces: the input, what was packed, what was restored and
// their difference, with the records' boundaries marked.
std::vector<PlotSeries> round_trip_traces(PlotRequest& request, const std::vector<std::int16_t>& input,
                                          const std::vector<std::int16_t>& packed,
                                          const std::vector<std::int16_t>& restored,
                                          const std::vector<std::uint32_t>& lengths);

// The plot asked for, rendered, with its report line; empty path: none.
struct RenderedPlot {
    std::string path, svg, line;
};
RenderedPlot render_plot(PlotRequest request, std::vector<PlotSeries> series);
// Writes it when there is one.
void write_plot(const RenderedPlot& plot);

} // namespace ecgtool
