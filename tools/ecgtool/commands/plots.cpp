/*
 * Prepares a command's plot in stages: plot_setup fixes the window, title and leads, trace cuts a
 * signal to that window, render_plot makes the SVG with its report line, and add_plot passes it to
 * the outputs. An empty path means no plot and is carried through every stage, so callers need not
 * test for it. round_trip_traces builds the traces of a compression round trip on the same setup.
 */
#include "commands/plots.hpp"

#include <algorithm>

#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/base/limits.hpp"
#include "commands/report.hpp"
#include "records/model/frame_window.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

PlotSetup plot_setup(const PlotRequest& request, const Recording& rec, const std::string& what) {
    return plot_setup(request, rec, rec.frames(), what);
}

PlotSetup plot_setup(const PlotRequest& request, const Recording& rec, std::size_t frames, const std::string& what) {
    PlotSetup r;
    r.path = request.path;
    // Leaves before the window is checked, so a start beyond the recording is an error only when a
    // plot is asked for.
    if (r.path.empty()) return r;
    PlotContent& plot = r.content;
    plot.rate = rec.rate;
    plot.from = request.from;
    const double length = static_cast<double>(frames) / rec.rate;
    // Starting exactly at the end is refused too: 5000 frames at 500 Hz last 10 s, so a start of
    // 10 fails.
    if (plot.from >= length) {
        throw UsageError("--from " + limits::shown(plot.from) + " must lie inside the recording (0 .. " +
                         fixed(length, 1) + " s)");
    }
    // The default is 10 s or what is left: from 25 s in a 30 s recording it is 5 s. A given
    // duration is used unchanged, even past the end.
    plot.duration = request.duration.value_or(std::min(10.0, length - plot.from));
    plot.title = rec.name + " - " + what + " - " + std::to_string(rec.rate) + " Hz, " + fixed(plot.from, 1) + " to " +
                 fixed(plot.from + plot.duration, 1) + " s";
    for (const auto& ch : rec.channels) {
        PlotLead l;
        l.name = ch.name;
        l.baseline = ch.baseline;
        // Rescales the gain to one millivolt: 0.2 per unit with 1 microvolt per unit becomes 200.
        // An uncalibrated channel gets 0.
        l.gain = ch.calibrated() ? ch.gain * 1000.0 / ch.microvolts_per_unit() : 0.0;
        plot.leads.push_back(l);
    }
    return r;
}

PlotSeries trace(Trace kind, const char* label, double width, const PlotSetup& setup,
                 const std::vector<std::int16_t>& samples, int channels, long long start) {
    PlotSeries s;
    s.label = label;
    // Without a plot the series still gets its label, colour and lane, but no samples.
    if (!setup.path.empty() && channels > 0) {
        const auto nch = static_cast<std::size_t>(channels);
        // Channels beyond the plot's leads are dropped, and so are leads beyond the channels.
        const int leads = static_cast<int>(std::min(setup.content.leads.size(), nch));
        FrameWindow window(channels, plot_window(setup.content), leads);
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

std::vector<PlotSeries> round_trip_traces(PlotSetup& setup, const std::vector<std::int16_t>& input, int input_channels,
                                          const RoundTrip& t) {
    long long record_start = 0;
    // Each start is the sum of the lengths before it: 5000, 5000, 3000 give 0, 5000, 10000. They
    // are appended to the caller's setup, so call this once per setup and before rendering.
    for (std::uint32_t n : t.lengths) setup.content.record_starts.push_back(record_start), record_start += n;
    // The packed and restored samples have their own channel count and start frame, which may
    // differ from the input's.
    const int nch = t.window_channels;
    PlotSeries packed_trace = trace(Trace::Packed, t.exact ? "packed (the input)" : "filtered (packed)", 1.1, setup,
                                    t.packed_x, nch, t.window_start);
    PlotSeries restored_trace = trace(Trace::Restored, "restored", 0.25, setup, t.restored, nch, t.window_start);
    // The same window of both: the difference of the windows.
    PlotSeries error = trace(Trace::Error, "restored - packed", 0.25, setup, {}, nch);
    // Subtracting sample by sample works because both traces were cut with the same channels,
    // start and window. The error trace was made without samples only for its style.
    error.samples = trace_difference(restored_trace.samples, packed_trace.samples);
    error.start_frame = packed_trace.start_frame;
    // Packed and restored are moved out only now that the difference has been taken from them.
    return {trace(Trace::Input, "input", 0.3, setup, input, input_channels), std::move(packed_trace),
            std::move(restored_trace), std::move(error)};
}

// Takes the setup by value, so adding the series leaves a caller's copy unchanged.
RenderedPlot render_plot(PlotSetup setup, std::vector<PlotSeries> series) {
    RenderedPlot out;
    if (setup.path.empty()) return out;
    PlotContent& plot = setup.content;
    plot.series = std::move(series);
    out.path = setup.path;
    out.svg = render_svg(plot);
    out.line = "plot      " + setup.path + " (" + fixed(plot.from, 1) + " to " + fixed(plot.from + plot.duration, 1) +
               " s)";
    return out;
}

void add_plot(OutputSet& out, const RenderedPlot& plot) {
    if (!plot.path.empty()) out.add(plot.path).write(plot.svg);
}

} // namespace ecgtool
