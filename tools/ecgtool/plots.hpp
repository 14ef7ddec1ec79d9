// The plot a command writes with --plot: its traces and the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params.hpp"
#include "svg_plot.hpp"

namespace ecgtool {

enum class Trace { Input, Filtered, Restored };

// A trace of interleaved samples, drawn `width` mm wide, starting at recording frame `start`: the
// input goes to the upper lane of a lead, processed traces below it.
PlotSeries trace(Trace kind, const char* label, double width, std::vector<std::int16_t> samples,
                 long long start = 0);

// The plot asked for, rendered, with its report line; empty path: none.
struct RenderedPlot {
    std::string path, svg, line;
};
RenderedPlot render_plot(PlotRequest request, std::vector<PlotSeries> series);
// Writes it when there is one.
void write_plot(const RenderedPlot& plot);

} // namespace ecgtool
