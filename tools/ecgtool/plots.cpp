/*
 * Turns sample arrays into styled series, then into SVG text, then into a file. trace() or
 * round_trip_traces() builds the series, render_plot() moves them into its own copy of the request
 * and renders it, and write_plot() stores the result. An empty output path means no plot and
 * passes through the last two steps without effect.
 */
#include "plots.hpp"

#include "file_io.hpp"
#include "report.hpp"

namespace ecgtool {

PlotSeries trace(Trace kind, const char* label, double width, std::vector<std::int16_t> samples,
                 long long start) {
    PlotSeries s;
    s.label = label;
    s.samples = std::move(samples);
    s.start_frame = start;
    switch (kind) {
    case Trace::Input: s.colour = "#6e6e6e", s.lane = 0; break;
    case Trace::Filtered: s.colour = "#1846b4", s.lane = 1; break;
    case Trace::Packed: s.colour = "#a3c4f5", s.lane = 1; break;
    case Trace::Restored: s.colour = "#a00018", s.lane = 1; break;
    case Trace::Error: s.colour = "#0b7a35", s.lane = 2, s.error = true; break;
    }
    s.width = width;
    return s;
}

std::vector<PlotSeries> round_trip_traces(PlotRequest& request, const std::vector<std::int16_t>& input,
                                          const std::vector<std::int16_t>& packed,
                                          const std::vector<std::int16_t>& restored,
                                          const std::vector<std::uint32_t>& lengths) {
    long long start = 0;
    // Each boundary is the sum of the lengths before it: lengths 1000, 1000, 500 mark frames 0,
    // 1000 and 2000. The end of the last record gets no mark, and a second call on the same
    // request would append the marks again.
    for (std::uint32_t n : lengths) request.spec.record_starts.push_back(start), start += n;
    return {trace(Trace::Input, "input", 0.3, input), trace(Trace::Packed, "filtered (packed)", 1.1, packed),
            trace(Trace::Restored, "restored", 0.25, restored),
            trace(Trace::Error, "restored - packed", 0.25, trace_difference(restored, packed))};
}

RenderedPlot render_plot(PlotRequest request, std::vector<PlotSeries> series) {
    RenderedPlot out;
    // Leaving before render_svg() means a window without samples raises no error when no plot was
    // asked for.
    if (request.path.empty()) return out;
    PlotSpec& plot = request.spec;
    plot.series = std::move(series);
    out.path = request.path;
    out.svg = render_svg(plot);
    out.line = "plot      " + request.path + " (" + fixed(plot.from, 1) + " to " + fixed(plot.from + plot.duration, 1) +
               " s)";
    return out;
}

void write_plot(const RenderedPlot& plot) {
    if (!plot.path.empty()) write_file_atomic(plot.path, plot.svg);
}

} // namespace ecgtool
