// demo: a synthetic 8-lead ECG through the streaming filter, whole-record
// filtering and the compression round trip, with a plot.
#include <utility>

#include "records/base/file_io.hpp"
#include "records/base/text_parse.hpp"
#include "commands/commands.hpp"
#include "commands/params.hpp"
#include "commands/plots.hpp"
#include "commands/report.hpp"
#include "records/host/round_trip.hpp"
#include "records/model/leads.hpp"
#include "records/model/synth.hpp"
#include "records/model/tone.hpp"

namespace ecgtool {

// Makes one synthetic recording and sends it separately through the stream, the whole-record
// filter and the round trip. Each stage starts from rec's samples, not from the result of the
// stage before. Nothing is reported until the saved recording and the plot are committed.
int run_demo(const DemoJob& job) {
    const SynthOptions& o = job.synth;
    const std::string& save = job.save.path;
    OutputSet outputs;
    const bool show = job.progress;
    Recording rec;
    {
        // The braces end this bar's life before the next stage creates its own, so two bars are
        // not alive at once; the later blocks do the same.
        Progress progress("synth", show);
        rec = synth_ecg(o, [&](double f) { progress.update(f, "synthetic ECG"); });
    }

    StreamParams sp;
    sp.filter = filter_params(job.filter, rec); // the synthetic leads' zero level is 0
    // The division is in whole frames: at 500 Hz a block has 50 frames.
    sp.block = rec.rate / 10;          // 100 ms acquisition blocks
    sp.do_lp = sp.do_hp = true;
    const PackParams pp = pack_params(job.pack, rec);
    PlotSetup plot_req = plot_setup(job.plot, rec, "filtering and compression round trip");

    StreamResult streamed;
    {
        Progress progress("stream", show);
        streamed = library_step("demo: streaming filter", [&] { return host_stream(rec, sp, progress); });
    }
    std::vector<std::int16_t> filtered;
    {
        Progress progress("filter", show);
        // The result goes into a vector of its own, because rec.samples is still needed as the
        // unfiltered signal by the round trip, the plot, the saved recording and the mains
        // comparison.
        filtered = library_step("demo: FIdAll", [&] { return host_filter(rec, sp.filter, progress); });
    }
    const RoundTrip t = round_trip(rec, pp, show, plot_window(plot_req.content));
    const RenderedPlot plot = render_plot(
        plot_req, round_trip_traces(plot_req, rec.samples, rec.channel_count(), t));
    // What is saved is the synthetic input, not a filtered or decompressed version; without a path
    // the name stays empty and its line is left out.
    const std::string saved = save.empty() ? "" : add_recording(outputs, save, rec, job.save.choice);
    add_plot(outputs, plot);
    outputs.commit();

    say("demo      synthetic 8-lead ECG (McSharry et al. dynamical model): " + lead_names(rec) + ", " +
        format_number(o.seconds) + " s at " + std::to_string(rec.rate) + " Hz, " + format_number(o.heart_rate) +
        " bpm, baseline wander, " + format_number(o.mains_hz) + " Hz mains and noise");
    if (!saved.empty()) say("saved     " + saved);
    // The filtered vector holds the samples of all leads, so its size is divided by the channel
    // count: 80000 samples of 8 leads are 10000 frames.
    say("stream    SetUpFilters, then " + std::to_string(streamed.calls) + " SetData blocks of " +
        std::to_string(sp.block) + " frames: " + std::to_string(streamed.filtered.size() / static_cast<std::size_t>(rec.channel_count())) +
        " frames filtered, the first " + std::to_string(streamed.first_frame) + " primed the filters");
    // Lead II's mains before and after, past the first second of settling.
    const std::size_t settle = static_cast<std::size_t>(rec.rate);
    // Both signals are measured with the same lead index 1, start and frequency, so the two
    // figures can be compared. The factor 1000 turns millivolts into microvolts: 0.05 mV is shown
    // as 50.0 uV.
    const auto mains_uv = [&](const std::vector<std::int16_t>& s) {
        return tone_mv(s, rec.channel_count(), rec.rate, settle, 1, o.mains_hz, kSynthGain) * 1000;
    };
    const double mains_in = mains_uv(rec.samples), mains_out = mains_uv(filtered);
    say("filter    FIdAll " + filter_text(sp.filter) + ": " + format_number(o.mains_hz) + " Hz mains in lead II " +
        fixed(mains_in, 1) + " uV -> " + fixed(mains_out, 1) + " uV");
    say("roundtrip " + records_text(t.lengths, rec.rate, pp.seconds) +
        " through CompressEcgPackets and DeCompressEcgPackets:");
    for (const auto& line : quality_lines(rec, t, false)) say(line);
    // The input path is empty because the recording was made here and not read from a file.
    Json j = record_json("", rec, rec.frames(), outputs.targets());
    j["stream"] = {{"calls", streamed.calls}, {"block", sp.block}, {"first_frame", streamed.first_frame}};
    j["filter"] = filter_json(sp.filter);
    j["mains_uv"] = {{"input", mains_in}, {"filtered", mains_out}};
    // The object is moved away here, so the stream, filter and mains entries have to be in it by
    // now.
    report_round_trip(std::move(j), rec, t, plot.line);
    return 0;
}

} // namespace ecgtool
