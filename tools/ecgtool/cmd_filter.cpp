// filter and stream: a recording through FIdAll, or through SetUpFilters and
// SetData block by block.
#include "commands.hpp"
#include "input.hpp"
#include "leads.hpp"
#include "option_list.hpp"
#include "params.hpp"
#include "plots.hpp"
#include "output_recording.hpp"
#include "report.hpp"

namespace ecgtool {

namespace {

// -o, --plot or both.
std::string output_of(const Args& a) {
    // Called before the input is loaded, so a command with nothing to produce stops at once. An
    // empty result means that only the plot is wanted.
    const std::string out = a.text(opt::output_record);
    if (out.empty() && !a.given(opt::plot)) {
        throw UsageError(std::string(a.command().name) + " needs -o OUT (or --plot)");
    }
    return out;
}

} // namespace

// The parameters and the plot window are checked before the filter runs, and the plot is rendered
// before the recording is saved, so an error in either leaves no output behind. filter_params must
// precede plot_request, which relies on a checked rate.
int run_filter(const Args& a) {
    const std::string out_path = output_of(a);
    const Recording rec = load_input(a);
    const FilterParams p = filter_params(a, rec);
    const PlotRequest plot_req = plot_request(a, rec, "whole-record filter");

    // Starts as a copy, so names, calibration and annotations carry over and only the samples are
    // replaced.
    Recording out = rec;
    {
        Progress progress("filter", show_progress(a));
        out.samples = library_step(rec.name + ": FIdAll", [&] { return host_filter(rec, p, progress); });
    }
    // With --no-hp baseline is false and the channels keep the baselines of the input.
    if (p.baseline) set_baselines(out, p.zero);
    out.comments.push_back(" filtered by ecgtool: FIdAll, " + filter_text(p));
    const RenderedPlot plot = render_plot(
        plot_req, {trace(Trace::Input, "input", 0.3, rec.samples), trace(Trace::Filtered, "filtered", 0.3, out.samples)});

    const std::string written = out_path.empty() ? "" : save_recording(a, out_path, out);
    write_plot(plot);
    say("filter    " + rec.name + ": " + std::to_string(rec.frames()) + " frames of " + lead_names(rec) + " at " +
        std::to_string(rec.rate) + " Hz; " + filter_text(p));
    if (!written.empty()) say("output    " + written);
    if (!plot.line.empty()) say(plot.line);
    return 0;
}

// Same order of steps as run_filter, but the result is shorter than the input by its start, so
// annotations and the plotted trace have to be shifted.
int run_stream(const Args& a) {
    const std::string out_path = output_of(a);
    const Recording rec = load_input(a);
    const StreamParams p = stream_params(a, rec);
    const PlotRequest plot_req = plot_request(a, rec, "streaming filter");

    StreamResult r;
    {
        Progress progress("stream", show_progress(a));
        r = library_step(rec.name + ": streaming filter", [&] { return host_stream(rec, p, progress); });
    }
    Recording out = rec;
    // Copied, not moved, because r.filtered is drawn in the plot below.
    out.samples = r.filtered;
    // Only mode 0 together with --no-hp keeps the input's baselines.
    if (p.do_hp || p.mode != 0) set_baselines(out, p.filter.zero);
    // The stream starts first_frame frames into the input; so do its
    // annotations (those before it are left out).
    const double shift = static_cast<double>(r.first_frame) / rec.rate;
    out.annotations.clear();
    for (Annotation an : rec.annotations) {
        // With first_frame 500 at 250 Hz shift is 2 s: an onset at 1.5 s is dropped, one at
        // exactly 2 s moves to 0 and one at 5 s to 3 s.
        if (an.onset < shift) continue;
        an.onset -= shift;
        out.annotations.push_back(an);
    }
    out.comments.push_back(" streamed by ecgtool: " + stream_text(p));
    out.comments.push_back(" the first " + std::to_string(r.first_frame) +
                           " input frames primed the filters; the stream starts at input frame " +
                           std::to_string(r.first_frame) + " and is not delay-compensated");
    // first_frame is passed with the streamed trace so that it is placed against the input where
    // it starts, not at 0.
    const RenderedPlot plot =
        render_plot(plot_req, {trace(Trace::Input, "input", 0.3, rec.samples),
                               trace(Trace::Filtered, "streamed (not delay-compensated)", 0.3, r.filtered, r.first_frame)});

    const std::string written = out_path.empty() ? "" : save_recording(a, out_path, out);
    write_plot(plot);
    say("stream    " + rec.name + ": " + count(static_cast<std::size_t>(r.calls), "SetData call") + ", " +
        count(out.frames(), "frame") + " written; the first " + count(static_cast<std::size_t>(r.first_frame), "frame") +
        " primed the filters");
    if (!written.empty()) say("output    " + written);
    if (!plot.line.empty()) say(plot.line);
    return 0;
}

} // namespace ecgtool
