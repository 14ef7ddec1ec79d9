// pack, unpack and roundtrip: records through CompressEcgPackets and
// DeCompressEcgPackets, to a packed file, back from one, or in memory.
#include <algorithm>
#include <memory>

#include "base/file_io.hpp"
#include "base/text_parse.hpp"
#include "cli/input.hpp"
#include "cli/option_list.hpp"
#include "cli/output_recording.hpp"
#include "cli/params.hpp"
#include "commands/commands.hpp"
#include "commands/plots.hpp"
#include "commands/report.hpp"
#include "formats/container.hpp"
#include "formats/input_size.hpp"
#include "formats/format_table.hpp"
#include "host/round_trip.hpp"
#include "model/leads.hpp"

namespace ecgtool {

namespace {

std::string padding_text(const Recording& rec) {
    return rec.channel_count() < kRecordChannels ? ", padded to " + std::to_string(kRecordChannels) + " channels" : "";
}

} // namespace

int run_pack(const Args& a) {
    const std::string out_path = a.text(opt::output_file);
    if (out_path.empty()) throw UsageError("pack needs -o FILE");
    OutputSet outputs;
    const Recording rec = load_input(a);
    const PackParams p = pack_params(a, rec);
    const std::vector<std::uint32_t> lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    const Container c = container_of(rec, p);
    CompressionFigures z = figures_of(rec, c);
    z.input_bytes = input_bytes(input_request(a));
    // Records packed, coded and written one at a time.
    const auto file = open_packed_sink(outputs, out_path, c, static_cast<std::uint32_t>(lengths.size()));
    {
        Progress progress("pack", show_progress(a));
        library_step(rec.name + ": CompressEcgPackets", [&] {
            host_pack_each(rec, p, progress, [&](const PackedRecord& r) {
                file->add(r);
                z.add_record(r.frames, r.packed.size());
            });
        });
    }
    outputs.commit();
    z.file_bytes = file->bytes();
    say("pack      " + rec.name + ": " + records_text(lengths, rec.rate, p.seconds) + " (" + lead_names(rec) +
        padding_text(rec) + ") -> " + out_path + ", " + container_text(z));
    return 0;
}

int run_unpack(const Args& a) {
    const std::string& in = a.positional().at(0);
    const std::string out_path = a.text(opt::output_record);
    if (out_path.empty()) throw UsageError("unpack needs -o OUT");
    OutputSet outputs;
    const auto packed = open_packed_input(in);
    ContainerReader& reader = packed->reader();
    const Container& c = reader.header();
    const int real = static_cast<int>(c.channels.size());
    Recording out;
    static_cast<RecordingHeader&>(out) = c.header;
    out.name = c.source;
    out.rate = c.rate;
    out.channels = c.channels;
    // Records read, restored and written one at a time.
    const auto sink = open_recording_sink(outputs, out_path, output_choice(a, out_path), real);
    std::size_t records = 0, frames = 0;
    {
        Progress progress("unpack", show_progress(a));
        PackedRecord r;
        while (reader.next(r)) {
            ++records;
            const std::vector<std::int16_t> eight =
                library_step(in + ": DeCompressEcgPackets", [&] { return host_unpack_one(r, records, reader.count(), progress); });
            const std::vector<std::int16_t> samples = take_real(eight, real);
            sink->write(samples.data(), samples.size());
            frames += r.frames;
        }
    }
    if (c.zero_given) set_baselines(out, std::vector<double>(c.zero.begin(), c.zero.end()));
    out.comments.push_back(" restored by ecgtool from " + in + ": " + count(records, "packed record") + " of " +
                           c.source + ", compressor LP " + format_number(c.lp) + " Hz, HP " + format_number(c.hp) +
                           " Hz");
    const std::string written = sink->finish(out);
    outputs.commit();
    say("unpack    " + in + ": " + count(records, "record") + ", " + count(frames, "frame") + " of " +
        lead_names(out) + " -> " + written);
    return 0;
}

int run_roundtrip(const Args& a) {
    OutputSet outputs;
    const Recording rec = load_input(a);
    const PackParams p = pack_params(a, rec);
    PlotRequest plot_req = plot_request(a, rec, "compression round trip");
    RoundTrip t = round_trip(rec, p, show_progress(a), plot_window(plot_req.content));
    t.sizes.input_bytes = input_bytes(input_request(a));
    const int real = rec.channel_count();
    auto traces = round_trip_traces(plot_req, rec.samples, real, t.packed_x, t.restored, t.window_start, t.lengths);
    const RenderedPlot plot = render_plot(plot_req, std::move(traces));
    add_plot(outputs, plot);
    outputs.commit();

    const int padded = kRecordChannels - real;
    say("roundtrip " + rec.name + ": " + lead_names(rec) + "; " + std::to_string(rec.rate) + " Hz; " +
        count(rec.frames(), "frame") + " in " + records_text(t.lengths, rec.rate, p.seconds) +
        (padded > 0 ? "; " + count(static_cast<std::size_t>(padded), "flat channel") + " padded (left out below)" : ""));
    say("compressor " + compressor_text(p, real) + "; compared with the records filtered as the compressor filters them (FIdAll, " +
        std::to_string(kRecordChannels) + " channels, FIR " + format_number(ECGDSP_RECORD_FIR_SECONDS) + " s)");
    for (const auto& line : quality_lines(rec, t, true)) say(line);
    say(ratio_line(t));
    if (!plot.line.empty()) say(plot.line);
    return 0;
}

} // namespace ecgtool
