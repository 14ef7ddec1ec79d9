// pack, unpack and roundtrip: records through CompressEcgPackets and
// DeCompressEcgPackets, to a packed file, back from one, or in memory.
#include "commands.hpp"
#include "container.hpp"
#include "file_io.hpp"
#include "input.hpp"
#include "leads.hpp"
#include "option_list.hpp"
#include "params.hpp"
#include "plots.hpp"
#include "report.hpp"
#include "round_trip.hpp"
#include "output_recording.hpp"
#include "text_parse.hpp"

namespace ecgtool {

namespace {

std::string padding_text(const Recording& rec) {
    return rec.channel_count() < kRecordChannels ? ", padded to " + std::to_string(kRecordChannels) + " channels" : "";
}

} // namespace

// The output name is tested before the input is loaded, and the file is built whole in memory
// before it is written, so an error in packing or serializing comes before out_path is touched.
int run_pack(const Args& a) {
    const std::string out_path = a.text(opt::output_file);
    if (out_path.empty()) throw UsageError("pack needs -o FILE");
    const Recording rec = load_input(a);
    const PackParams p = pack_params(a, rec);
    // Relies on pack_params having refused recordings with more than kRecordChannels leads.
    const std::vector<std::int16_t> eight = pad_to_eight(rec);
    Container c;
    {
        Progress progress("pack", show_progress(a));
        c = library_step(rec.name + ": CompressEcgPackets", [&] { return host_pack(rec, eight, p, progress); });
    }
    const Bytes file = serialize_container(c);
    write_file_atomic(out_path, file);
    // record_lengths gets the same arguments as in pack_params, so the report shows the division
    // that was checked there.
    say("pack      " + rec.name + ": " + records_text(record_lengths(rec.frames(), rec.rate, p.seconds), rec.rate, p.seconds) +
        " (" + lead_names(rec) + padding_text(rec) + ") -> " + out_path + ", " + std::to_string(file.size()) + " bytes");
    return 0;
}

// Takes its input from a packed file, so rate, channels and header come from the container and no
// filter or pack options are read.
int run_unpack(const Args& a) {
    const std::string& in = a.positional().at(0);
    const std::string out_path = a.text(opt::output_record);
    if (out_path.empty()) throw UsageError("unpack needs -o OUT");
    const Bytes file = read_file(in);
    const Container c = parse_container(file.data(), file.size(), in);
    std::vector<std::int16_t> eight;
    {
        Progress progress("unpack", show_progress(a));
        eight = library_step(in + ": DeCompressEcgPackets", [&] { return host_unpack(c, progress); });
    }
    Recording out;
    // Assigns only the RecordingHeader part of out. The members Recording adds itself are set one
    // by one below, and a new one would have to be added there too.
    static_cast<RecordingHeader&>(out) = c.header;
    out.name = c.source;
    out.rate = c.rate;
    out.channels = c.channels;
    // The unpacked samples include the padding channels; the number of stored channels says how
    // many to keep.
    out.samples = take_real(eight, static_cast<int>(c.channels.size()));
    // Without stored zero levels the channels keep the baselines they came with.
    if (c.zero_given) set_baselines(out, std::vector<double>(c.zero.begin(), c.zero.end()));
    out.comments.push_back(" restored by ecgtool from " + in + ": " + count(c.records.size(), "packed record") + " of " +
                           c.source + ", compressor LP " + format_number(c.lp) + " Hz, HP " + format_number(c.hp) +
                           " Hz");
    const std::string written = save_recording(a, out_path, out);
    say("unpack    " + in + ": " + count(c.records.size(), "record") + ", " + count(out.frames(), "frame") + " of " +
        lead_names(out) + " -> " + written);
    return 0;
}

// Packs and restores in memory and writes nothing but the optional plot. The restored samples are
// set beside packed_x, the records as the compressor filters them, and not beside the raw input,
// so the filtering itself does not count as loss.
int run_roundtrip(const Args& a) {
    const Recording rec = load_input(a);
    const PackParams p = pack_params(a, rec);
    PlotRequest plot_req = plot_request(a, rec, "compression round trip");
    const RoundTrip t = round_trip(rec, p, show_progress(a));
    const int real = rec.channel_count();
    // Both sample sets are cut back to the real leads, so that padding channels do not appear in
    // the plot.
    auto traces = round_trip_traces(plot_req, rec.samples, take_real(t.packed_x, real), take_real(t.restored, real),
                                    t.lengths);
    const RenderedPlot plot = render_plot(plot_req, std::move(traces));
    write_plot(plot);

    // Not negative, since pack_params limits the lead count; at 0 the remark on padding is left
    // out.
    const int padded = kRecordChannels - real;
    say("roundtrip " + rec.name + ": " + lead_names(rec) + "; " + std::to_string(rec.rate) + " Hz; " +
        count(rec.frames(), "frame") + " in " + records_text(t.lengths, rec.rate, p.seconds) +
        (padded > 0 ? "; " + count(static_cast<std::size_t>(padded), "flat channel") + " padded (left out below)" : ""));
    say("compressor " + compressor_text(p, real) + "; compared with the records filtered as the compressor filters them (FIdAll, " +
        std::to_string(kRecordChannels) + " channels, FIR " + format_number(ECGDSP_RECORD_FIR_SECONDS) + " s)");
    for (const auto& line : quality_lines(rec, t, true)) say(line);
    say(ratio_line(rec, t));
    if (!plot.line.empty()) say(plot.line);
    return 0;
}

} // namespace ecgtool
