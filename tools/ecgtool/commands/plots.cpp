#include "commands/plots.hpp"

#include <algorithm>

#include "base/file_io.hpp"
#include "commands/report.hpp"
#include "model/frame_window.hpp"
#include "model/leads.hpp"

namespace ecgtool {

PlotSeries trace(Trace kind, const char* label, double width, const PlotRequest& request,
                 const std::vector<std::int16_t>& samples, int channels, long long start) {
    PlotSeries s;
    s.label = label;
    if (!request.path.empty() && channels > 0) {
        const auto nch = static_cast<std::size_t>(channels);
        const int leads = static_cast<int>(std::min(request.content.leads.size(), nch));
        FrameWindow window(channels, plot_window(request.content), leads);
        window.take(samples.data(), samples.size() / nch, start);
        s.start_frame = window.start_or(start);
        s.samples = window.release();
    }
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
                                          int input_channels, const std::vector<std::int16_t>& packed,
                                          const std::vector<std::int16_t>& restored, long long start,
                                          const std::vector<std::uint32_t>& lengths) {
    long long record_start = 0;
    for (std::uint32_t n : lengths) request.content.record_starts.push_back(record_start), record_start += n;
    PlotSeries packed_trace = trace(Trace::Packed, "filtered (packed)", 1.1, request, packed, kRecordChannels, start);
    PlotSeries restored_trace = trace(Trace::Restored, "restored", 0.25, request, restored, kRecordChannels, start);
    // The same window of both: the difference of the windows.
    PlotSeries error = trace(Trace::Error, "restored - packed", 0.25, request, {}, kRecordChannels);
    error.samples = trace_difference(restored_trace.samples, packed_trace.samples);
    error.start_frame = packed_trace.start_frame;
    return {trace(Trace::Input, "input", 0.3, request, input, input_channels), std::move(packed_trace),
            std::move(restored_trace), std::move(error)};
}

RenderedPlot render_plot(PlotRequest request, std::vector<PlotSeries> series) {
    RenderedPlot out;
    if (request.path.empty()) return out;
    PlotContent& plot = request.content;
    plot.series = std::move(series);
    out.path = request.path;
    out.svg = render_svg(plot);
    out.line = "plot      " + request.path + " (" + fixed(plot.from, 1) + " to " + fixed(plot.from + plot.duration, 1) +
               " s)";
    return out;
}

void add_plot(OutputSet& out, const RenderedPlot& plot) {
    if (!plot.path.empty()) out.add(plot.path).write(plot.svg);
}

} // namespace ecgtool
