// filter and stream: a recording through FIdAll, or through SetUpFilters and
// SetData block by block.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

#include "records/base/file_io.hpp"
#include "records/base/notices.hpp"
#include "commands/commands.hpp"
#include "commands/diagnostic.hpp"
#include "commands/params.hpp"
#include "commands/plots.hpp"
#include "commands/report.hpp"
#include "records/formats/edf_text.hpp"
#include "records/formats/format_table.hpp"
#include "records/model/frame_window.hpp"
#include "records/host/diagnostic_between_gaps.hpp"
#include "records/model/gaps.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

namespace {

// Passes another source's frames on and keeps a copy of its window.
class WindowCopy : public FrameSource {
public:
    // Holds a reference to the source, which must therefore outlive this object.
    WindowCopy(FrameSource& source, int channels, std::pair<long long, long long> frames)
        : window(channels, frames), source_(source) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override {
        const std::size_t got = source_.read(out, frames);
        // The window needs the position of each piece in the whole input, not in the buffer: after
        // reads of 50 and 50 frames the pieces are taken at 0 and 50. A short read advances by
        // what was really delivered.
        window.take(out, got, next_);
        next_ += static_cast<long long>(got);
        return got;
    }
    FrameWindow window;

private:
    FrameSource& source_;
    long long next_ = 0;
};

// The diagnostic filters' streaming form over the input, block by block:
// every input frame is written, in its place, each once the filter's delay
// has passed.
int stream_diagnostic(const StreamJob& job, FrameInput& in, const StreamParams& p, const ecgdsp::DiagnosticSetting& s) {
    const std::string& out_path = job.output.path;
    OutputSet outputs;
    const Recording& rec = in.header;
    const PlotSetup plot_req = plot_setup(job.plot, rec, in.frames, "streaming filter");
    const int nch = rec.channel_count();
    Recording out = rec.header_only();
    out.channels = rec.channels;
    std::unique_ptr<RecordingSink> sink;
    // Without an output path sink stays null, and the stream still runs for the plot and the
    // report. The frame count passed on is at least 1, even when the input states 0.
    if (!out_path.empty())
        sink = open_recording_sink(outputs, out_path, job.output.choice, out, std::max<std::size_t>(in.frames, 1));
    // Without a plot the window is the empty range 0 to 0, so no samples need to be kept for it.
    const std::pair<long long, long long> window_frames =
        plot_req.path.empty() ? std::pair<long long, long long>{0, 0} : plot_window(plot_req.content);
    FrameWindow window(nch, window_frames);
    WindowCopy input(*in.source, nch, window_frames);
    // The filter starts anew wherever the gaps change (a channel goes
    // missing or comes back): each stretch is filtered as a record of its
    // own, a missing channel's samples as its zero level, written as gaps.
    const auto nc = static_cast<std::size_t>(nch);
    const auto make_filter = [&] {
        return std::make_unique<ecgdsp::StreamingFilter>(nch, rec.rate, s, p.filter.zero.data());
    };
    std::unique_ptr<ecgdsp::StreamingFilter> filter = make_filter();
    // Samples are interleaved by frame, so block holds p.block times nc values. run collects input
    // frames that share one gap mask, and ready collects what the filter has released but deliver
    // has not yet written.
    std::vector<std::int16_t> block(static_cast<std::size_t>(p.block) * nc), ready, run;
    // One mask is queued per input frame and one removed per output frame. This pairs each delayed
    // frame with its own gaps, and it relies on the filter returning as many frames as it was
    // given, in order. A mask has one bit per channel, so 64 channels are the most it can
    // describe.
    std::deque<std::uint64_t> masks; // the gaps of the frames not yet written
    long long written = 0;
    std::size_t calls = 0, taken = 0;
    auto deliver = [&] {
        const std::size_t frames = ready.size() / nc;
        for (std::size_t f = 0; f < frames; ++f, masks.pop_front()) {
            for (std::size_t c = 0; c < nc; ++c) {
                std::int16_t& v = ready[f * nc + c];
                // Bit c of the mask puts the gap back: mask 5 marks channels 0 and 2. A filtered
                // value that happens to equal the gap marker is raised by one, so that a real
                // sample is not read as a gap later.
                v = masks.front() >> c & 1 ? kGapSample : std::max<std::int16_t>(v, kGapSample + 1);
            }
        }
        if (sink) sink->write(ready.data(), ready.size());
        // written is still the index of the first frame in ready, so it must be advanced after
        // this call.
        window.take(ready.data(), frames, written);
        written += static_cast<long long>(frames);
        ready.clear();
    };
    std::uint64_t current = 0; // the gaps of the stretch being filtered
    {
        Progress progress("stream", job.progress);
        while (const std::size_t got = input.read(block.data(), static_cast<std::size_t>(p.block))) {
            std::size_t f = 0;
            // One pass handles one stretch of equal gaps. If a channel drops out at frame 20 of a
            // 50-frame block, the first pass pushes frames 0 to 19, and the second renews the
            // filter and pushes 20 to 49.
            while (f < got) {
                run.clear();
                for (; f < got; ++f) {
                    std::uint64_t mask = 0;
                    for (std::size_t c = 0; c < nc; ++c) {
                        if (block[f * nc + c] == kGapSample) mask |= std::uint64_t{1} << c;
                    }
                    // taken + f is the frame's index in the whole input. For the very first frame
                    // there is no earlier stretch to finish, so its mask is simply adopted.
                    if (mask != current && taken + f > 0) {
                        // Frames of the old stretch still waiting in run must be pushed before the
                        // filter is finished; the break does that, and the next pass returns to
                        // this same frame with an empty run.
                        if (!run.empty()) break;
                        // finish releases the frames held back by the delay. They must be
                        // delivered before the filter is replaced, or they would be lost and the
                        // queued masks would no longer match the output.
                        filter->finish(ready);
                        deliver();
                        filter = make_filter();
                    }
                    current = mask;
                    masks.push_back(mask);
                    for (std::size_t c = 0; c < nc; ++c) {
                        const std::int16_t v = block[f * nc + c];
                        // The zero level is rounded to a whole sample and limited to
                        // -32767..32767, so the conversion to 16 bits cannot overflow.
                        run.push_back(v != kGapSample ? v
                                                      : static_cast<std::int16_t>(std::clamp(
                                                            std::nearbyint(p.filter.zero[c]), -32767.0, 32767.0)));
                    }
                }
                filter->push(run.data(), run.size() / nc, ready);
                deliver();
            }
            // This waits until the block is used up, because taken + f above needs the count
            // before the block.
            taken += got;
            ++calls;
            // An input that states no frame count gives no fraction, so the bar is shown as full
            // and the block number tells the progress.
            progress.update(in.frames ? static_cast<double>(taken) / static_cast<double>(in.frames) : 1.0,
                            "block " + std::to_string(calls));
        }
        // The last stretch still has its delayed frames in the filter; without this the output
        // would end early.
        filter->finish(ready);
        deliver();
    }
    in.finish();
    // After a high-pass the signal lies around the zero level, so the header's baselines follow
    // it; with a low-pass alone they stay as they were.
    if (s.hp_hz > 0) set_baselines(out, p.filter.zero);
    const std::string what = diagnostic_text(job.stream.filter, s, rec.rate, true);
    out.comments.push_back(" streamed by ecgtool: " + what);
    add_prefiltering(out, ecgdsp::prefilter_text(s));
    const RenderedPlot plot = render_plot(
        plot_req, {trace(Trace::Input, "input", 0.3, plot_req, input.window.samples(), nch, input.window.start_or(0)),
                   trace(Trace::Filtered, "streamed (each frame in its place)", 0.3, plot_req, window.samples(), nch,
                         window.start_or(0))});
    // The samples are already in the sink, but the header goes to it again here, so baselines,
    // comments and prefiltering text have to be set before this call. The commit comes last, once
    // the plot has been added.
    const std::string names = sink ? sink->finish(out) : "";
    add_plot(outputs, plot);
    outputs.commit();
    say("stream    " + rec.name + ": " + count(calls, "block") + " of " +
        count(static_cast<std::size_t>(p.block), "frame") + ", " + count(static_cast<std::size_t>(written), "frame") +
        " written; " + what);
    if (!names.empty()) say("output    " + names);
    if (!plot.line.empty()) say(plot.line);
    Json o = record_json(job.input.path, out, static_cast<std::size_t>(written), outputs.targets());
    o["stream"] = {{"blocks", calls}, {"block", p.block}};
    o["filter"] = diagnostic_json(job.stream.filter, s, rec.rate, true);
    report_record(o);
    return 0;
}

} // namespace

// Filters the whole recording in memory by one of two ways: the diagnostic filter when the options
// ask for it, otherwise the library's FIdAll. The samples are overwritten, and the header is then
// brought into line with what was done before the recording is handed to the writer.
int run_filter(const FilterJob& job) {
    const std::string& out_path = job.output.path;
    OutputSet outputs;
    Recording rec = read_input(job.input);
    const FilterParams p = filter_params(job.filter, rec);
    // An empty optional means the library filter; each later choice of text, baseline and JSON
    // tests this same value, so the report describes the filter that ran.
    const std::optional<ecgdsp::DiagnosticSetting> diag = diagnostic_setting(job.filter, rec.rate);
    const PlotSetup plot_req = plot_setup(job.plot, rec, "whole-record filter");

    // Filtered in place: the plot keeps a copy of its window of the input.
    const int nch = rec.channel_count();
    PlotSeries input = trace(Trace::Input, "input", 0.3, plot_req, rec.samples, nch);
    {
        Progress progress("filter", job.progress);
        if (diag) {
            host_diagnostic_filter(rec.samples.data(), rec.frames(), nch, rec.rate, *diag, p.zero.data());
        } else {
            library_step(rec.name + ": FIdAll", [&] { host_filter_in_place(rec, p, progress); });
        }
    }
    // The baselines move just when the chosen filter removed the baseline: the diagnostic one with
    // a high-pass above 0 Hz, the library one with p.baseline set.
    if (diag ? diag->hp_hz > 0 : p.baseline) set_baselines(rec, p.zero);
    const std::string what = diag ? diagnostic_text(job.filter, *diag, rec.rate, false) : filter_text(p);
    rec.comments.push_back(" filtered by ecgtool: " + (diag ? what : "FIdAll, " + what));
    // A high-pass that was not applied is passed as 0, so its cut-off is not given as if it had
    // been used.
    add_prefiltering(rec, diag ? ecgdsp::prefilter_text(*diag) : edf_prefilter_text(p.baseline ? p.hp : 0, p.lp));
    const RenderedPlot plot =
        render_plot(plot_req, {std::move(input), trace(Trace::Filtered, "filtered", 0.3, plot_req, rec.samples, nch)});

    const std::string written = out_path.empty() ? "" : add_recording(outputs, out_path, rec, job.output.choice);
    add_plot(outputs, plot);
    outputs.commit();
    say("filter    " + rec.name + ": " + std::to_string(rec.frames()) + " frames of " + lead_names(rec) + " at " +
        std::to_string(rec.rate) + " Hz; " + what);
    if (!written.empty()) say("output    " + written);
    if (!plot.line.empty()) say(plot.line);
    Json o = record_json(job.input.path, rec, rec.frames(), outputs.targets());
    o["filter"] = diag ? diagnostic_json(job.filter, *diag, rec.rate, false) : filter_json(p);
    report_record(o);
    return 0;
}

// Streams the input through the library in blocks, writing frames as they come out. Unlike the
// diagnostic form, the output lacks the priming frames, so the start time, annotations and plot
// position are all shifted to match.
int run_stream(const StreamJob& job) {
    const std::string& out_path = job.output.path;
    OutputSet outputs;
    // The input is read block by block as the stream takes it.
    FrameInput in = open_input(job.input);
    const Recording& rec = in.header;
    const StreamParams p = stream_params(job.stream, rec);
    // The choice is made before a frame is read, because the diagnostic form takes over the same
    // input from its beginning and builds its own outputs.
    if (const std::optional<ecgdsp::DiagnosticSetting> diag = diagnostic_setting(job.stream.filter, rec.rate))
        return stream_diagnostic(job, in, p, *diag);
    const PlotSetup plot_req = plot_setup(job.plot, rec, in.frames, "streaming filter");
    const int nch = rec.channel_count();

    // The output takes the stream block by block; the plot keeps its window
    // of the stream.
    Recording out = rec.header_only();
    out.channels = rec.channels;
    std::unique_ptr<RecordingSink> sink;
    // The frames that prime the filters are not written: the output starts
    // that much later (its time and date, EDF+'s first timekeeping TAL).
    const std::size_t primed = priming_samples(rec.rate, p.filter.length) / static_cast<std::size_t>(nch);
    // primed counts frames: 4000 priming samples over 8 channels are 500 frames, which at 500 Hz
    // move the start by 1 s. The move must come before the sink is opened, since the sink is given
    // this header.
    move_start(out, static_cast<double>(primed) / rec.rate);
    if (!out_path.empty()) {
        // The expected length leaves out the priming frames. The comparison keeps the unsigned
        // subtraction from wrapping round when the input is no longer than the priming, and 1 is
        // passed instead.
        sink = open_recording_sink(outputs, out_path, job.output.choice, out, in.frames > primed ? in.frames - primed : 1);
    }
    const std::pair<long long, long long> window_frames =
        plot_req.path.empty() ? std::pair<long long, long long>{0, 0} : plot_window(plot_req.content);
    FrameWindow window(nch, window_frames);
    WindowCopy input(*in.source, nch, window_frames);
    long long written_frames = 0;
    StreamResult r;
    {
        Progress progress("stream", job.progress);
        r = library_step(rec.name + ": streaming filter", [&] {
            // The callback receives n interleaved samples and the input frame at which they start.
            // Sink and window are fed from the same piece, so the plot shows what was written.
            return host_stream(rec, in.frames, input, p, progress, [&](const std::int16_t* s, std::size_t n, long long frame) {
                if (sink) sink->write(s, n);
                const long long frames = static_cast<long long>(n) / nch;
                window.take(s, static_cast<std::size_t>(frames), frame);
                written_frames += frames;
            });
        });
    }
    in.finish(); // the reader's warnings, now that every frame was read
    // The sink was opened with a start time worked out in advance, so the stream must really begin
    // at that frame. A mismatch throws before the commit; with no frames written there is no start
    // to compare.
    if (written_frames > 0 && r.first_frame != static_cast<long long>(primed)) {
        throw Error(rec.name + ": the stream started at input frame " + std::to_string(r.first_frame) + ", not " +
                    std::to_string(primed) + " as its start time says");
    }
    // A mode other than 0 counts as filtering with both the high-pass and the low-pass, whatever
    // do_hp and do_lp say; the prefiltering text below follows the same rule.
    if (p.do_hp || p.mode != 0) set_baselines(out, p.filter.zero);
    // The stream starts first_frame frames into the input; so do its
    // annotations (those before it are left out).
    const double shift = static_cast<double>(r.first_frame) / rec.rate;
    out.annotations.clear();
    std::size_t before = 0;
    // Each annotation is copied, so the input's own list keeps its times. With first_frame 500 at
    // 500 Hz the shift is 1 s: an onset of 0.8 s is dropped and counted, 1.0 s becomes 0 and 2.5 s
    // becomes 1.5 s.
    for (Annotation an : rec.annotations) {
        if (an.onset < shift) {
            ++before;
            continue;
        }
        an.onset -= shift;
        out.annotations.push_back(an);
    }
    if (before) {
        print_notes({rec.name + ": " + std::to_string(before) + " annotation" + (before == 1 ? "" : "s") +
                     " in the frames that primed the filters (before input frame " + std::to_string(r.first_frame) +
                     "): left out"});
    }
    out.comments.push_back(" streamed by ecgtool: " + stream_text(p));
    const bool full = p.mode != 0;
    add_prefiltering(out, edf_prefilter_text(full || p.do_hp ? p.filter.hp : 0, full || p.do_lp ? p.filter.lp : 0));
    out.comments.push_back(" the first " + std::to_string(r.first_frame) +
                           " input frames primed the filters; the stream starts at input frame " +
                           std::to_string(r.first_frame) + " and is not delay-compensated");
    const RenderedPlot plot =
        render_plot(plot_req, {trace(Trace::Input, "input", 0.3, plot_req, input.window.samples(), nch,
                                     input.window.start_or(0)),
                               trace(Trace::Filtered, "streamed (not delay-compensated)", 0.3, plot_req,
                                     window.samples(), nch, window.start_or(r.first_frame))});

    // Annotations, comments and baselines were completed after the samples had been streamed, and
    // they reach the sink through this header.
    const std::string written = sink ? sink->finish(out) : "";
    add_plot(outputs, plot);
    outputs.commit();
    say("stream    " + rec.name + ": " + count(static_cast<std::size_t>(r.calls), "SetData call") + ", " +
        count(static_cast<std::size_t>(written_frames), "frame") + " written; the first " +
        count(static_cast<std::size_t>(r.first_frame), "frame") + " primed the filters");
    if (!written.empty()) say("output    " + written);
    if (!plot.line.empty()) say(plot.line);
    // The report is built from out and the frames written, so it describes the shortened stream
    // and not the input recording.
    Json o = record_json(job.input.path, out, static_cast<std::size_t>(written_frames), outputs.targets());
    o["stream"] = {{"calls", r.calls}, {"block", p.block}, {"mode", p.mode}, {"low_pass", p.do_lp},
                   {"baseline", p.do_hp}, {"first_frame", r.first_frame}};
    o["filter"] = filter_json(p.filter);
    report_record(o);
    return 0;
}

} // namespace ecgtool
