// pack, unpack and roundtrip: records through CompressEcgPackets and
// DeCompressEcgPackets, to a packed file, back from one, or in memory.
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "records/base/file_io.hpp"
#include "records/base/text_parse.hpp"
#include "commands/commands.hpp"
#include "commands/frame_of.hpp"
#include "commands/params.hpp"
#include "commands/plots.hpp"
#include "commands/report.hpp"
#include "records/formats/container.hpp"
#include "records/formats/format_table.hpp"
#include "records/host/pack_container.hpp"
#include "records/host/round_trip.hpp"
#include "records/host/unpack_container.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

namespace {

// Padding is mentioned only for compressed records with fewer than kRecordChannels channels; a
// lossless container takes the channels as they are.
std::string padding_text(const Recording& rec, const PackParams& p) {
    if (container_capabilities(p.container_version).exact_samples) return "";
    return rec.channel_count() < kRecordChannels ? ", padded to " + std::to_string(kRecordChannels) + " channels" : "";
}

} // namespace

// Reads the whole recording, then packs it record by record into the sink. The lines and JSON that
// report success come after the commit, so an exception on the way leaves no such report.
int run_pack(const PackJob& job) {
    const std::string& out_path = job.output;
    OutputSet outputs;
    InputRequest input = job.input;
    input.annotations_only = true; // annotations alone pack into a container without records
    // Samples wider than 16 bits are asked for only when packing is lossless.
    input.wide_kept = job.pack.lossless;
    const Recording rec = read_input(input);
    const PackParams p = pack_params(job.pack, rec);
    // Used below only to describe the result; pack_container is given the recording and the
    // parameters, not these lengths.
    const std::vector<std::uint32_t> lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    // Records packed, coded and written one at a time.
    const auto file = open_packed_sink(outputs, out_path);
    // The JSON result gives the quality too: each record is restored in
    // memory as it is packed.
    std::optional<RecordComparer> compare;
    const bool exact = container_capabilities(p.container_version).exact_samples;
    // Restoring each record costs extra work, so the comparer exists only when its figures will be
    // reported: JSON output, lossy packing and signals to compare. Otherwise the optional stays
    // empty, and the callback and the JSON code test for that.
    if (json_report() && !exact && !rec.annotations_only()) compare.emplace(rec, p);
    CompressionFigures z;
    {
        Progress progress("pack", job.progress);
        // The comparer restores records while packing is still showing its progress, so it gets a
        // disabled display of its own.
        Progress silent("unpack", false);
        z = library_step(rec.name + ": CompressEcgPackets", [&] {
            return pack_container(
                rec, p, progress, [&](const Bytes& b) { file->write(b); },
                [&](const PackedRecord& r, std::size_t index, std::size_t count) {
                    if (compare) compare->add(r, index, count, silent);
                },
                job.threads);
        });
    }
    // pack_container is handed a recording, not the input file, so the input's size is filled in
    // here, before container_text and add_ratio_json use the figures.
    z.input_bytes = input_bytes(job.input);
    outputs.commit();
    if (rec.annotations_only()) {
        say("pack      " + rec.name + ": " + count(rec.annotations.size(), "annotation") + ", no signals -> " +
            out_path + ", " + count(z.file_bytes, "byte"));
    } else {
        say("pack      " + rec.name + ": " + records_text(lengths, rec.rate, p.seconds) + " (" + lead_names(rec) +
            padding_text(rec, p) + ") -> " + out_path + ", " + container_text(z));
    }
    if (json_report()) {
        Json o = record_json(job.input.path, rec, rec.frames(), outputs.targets());
        o["records"] = lengths.size();
        add_ratio_json(o, z);
        if (compare) add_quality_json(o, rec, compare->lead_errors(), compare->all());
        report_record(o);
    }
    return 0;
}

// Restores frames in order from the first one asked for. 16-bit samples stream to a sink opened at
// the first piece, wide ones are gathered in `out` and written after the loop, and a container of
// annotations alone takes a path of its own.
int run_unpack(const UnpackJob& job) {
    const std::string& in = job.input;
    OutputSet outputs;
    const auto packed = open_packed_input(in);
    ContainerReader& reader = packed->records();
    const Container& c = reader.header();
    const bool exact = container_capabilities(c.version).exact_samples;
    // -f/-t: only the records holding the frames asked for are read.
    const bool window = !job.from.empty() || !job.to.empty();
    const auto rate = static_cast<double>(c.rate);
    const long long first = job.from.empty() ? 0 : frame_of(job.from, rate, "from");
    // Without --to the end is LLONG_MAX, and the loop stops when the records run out.
    const long long end = job.to.empty() ? LLONG_MAX : frame_of(job.to, rate, "to");
    // Equal values are refused too: 500 to 500 would hold no frame.
    if (end <= first) throw UsageError("--to must lie after --from");
    std::unique_ptr<RecordingSink> sink;
    // Frames handled so far; first + frames is therefore the next frame to read.
    std::uint64_t frames = 0;
    Progress progress("unpack", job.progress);
    RestoredFrames restored(reader, progress, job.threads);
    // The end is announced before the first read.
    restored.plan(static_cast<std::uint64_t>(end));
    Recording out = restored.header();
    if (out.annotations_only() && window) throw Error(in + ": annotations only, no signals: --from and --to cut frames");
    // Restored, written a piece at a time. The output opens with the first
    // piece, planned for the frames to expect from there (EDF+'s annotation
    // signal).
    constexpr std::size_t kPiece = 1 << 16;
    // Sized in samples, not frames: two channels need 65536 * 2 = 131072 values. The buffer is
    // reused for each piece.
    std::vector<std::int16_t> piece(kPiece * c.channels.size());
    // Values wider than 16 bits are gathered and written whole: the
    // output's signal format follows from all of them (as convert's).
    const bool wide = restored.wide();
    std::vector<std::int32_t> wide_piece(wide ? piece.size() : 0);
    // Ends when the range is used up (want is 0) or when a read gives nothing. For 16-bit output,
    // 70000 frames come as pieces of 1, 65536 and 4463.
    for (;;) {
        const auto at = static_cast<std::uint64_t>(first) + frames;
        // The first piece is one frame: the record holding it tells the output's plan.
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sink ? kPiece : 1, static_cast<std::uint64_t>(end - first) - frames));
        const std::size_t got =
            want == 0 ? 0 : restored.read(at, want, piece.data(), wide ? wide_piece.data() : nullptr);
        if (got == 0) break;
        // The 16-bit and the wide values are appended together, so the two vectors keep the same
        // length and order.
        if (wide) {
            const auto n = static_cast<std::ptrdiff_t>(got * c.channels.size());
            out.samples.insert(out.samples.end(), piece.begin(), piece.begin() + n);
            out.wide_samples.insert(out.wide_samples.end(), wide_piece.begin(), wide_piece.begin() + n);
            frames += got;
            continue;
        }
        if (!sink) {
            // The frames that will come, from the records' heads: the
            // output planned for its real length.
            const auto until = static_cast<std::uint64_t>(end);
            const std::uint64_t held = std::min(packed->frames(until), until);
            // `at` is still the first frame of the piece just read, so that piece is counted:
            // 71000 frames held and `at` = 1000 give 70000. The fallback of 1 keeps the unsigned
            // subtraction from wrapping.
            const std::uint64_t expected = held > at ? held - at : 1;
            // A copy, because `out` must keep its uncut header until the number of frames really
            // restored is known and it is cut below.
            Recording described = out;
            if (window) keep_header_frames(described, static_cast<std::size_t>(first), static_cast<std::size_t>(end));
            sink = open_recording_sink(outputs, job.output.path, job.output.choice, described,
                                       static_cast<std::size_t>(expected));
        }
        sink->write(piece.data(), got * c.channels.size());
        frames += got;
    }
    progress.finish();
    // Only a window that found nothing is an error; a whole file without frames goes on and gets
    // an empty output.
    if (window && frames == 0) {
        throw Error(in + ": --from lies at or beyond the end (" + std::to_string(restored.frames_passed()) +
                    " frames)");
    }
    if (out.annotations_only()) {
        // A container of annotations alone: written as convert writes them.
        const std::string written = add_recording(outputs, job.output.path, out, job.output.choice);
        outputs.commit();
        say("unpack    " + in + ": " + count(out.annotations.size(), "annotation") + ", no signals -> " + written);
        Json o = record_json(in, out, 0, outputs.targets());
        o["records"] = 0;
        report_record(o);
        return 0;
    }
    // No frame was read, so the loop opened no sink; one is needed for finish below.
    if (!sink && !wide) sink = open_recording_sink(outputs, job.output.path, job.output.choice, out, 1);
    const std::size_t records = restored.records_restored();
    // Cut to the frames actually restored, since `end` may be LLONG_MAX or lie beyond the
    // recording.
    if (window) keep_header_frames(out, static_cast<std::size_t>(first), static_cast<std::size_t>(first) + frames);
    // Added after the loop because it states the final counts: from frame 1000, 70000 restored
    // frames read "frames 1000 to 71000". The sink opened earlier receives it through finish(out).
    out.comments.push_back(
        " restored by ecgtool from " + in + ": " +
        (exact ? count(records, "lossless record") + " of " + c.source + ", the exact samples"
               : count(records, "packed record") + " of " + c.source + ", compressor LP " + format_number(c.lp) +
                     " Hz, HP " + format_number(c.hp) + " Hz") +
        (window ? ", frames " + std::to_string(first) + " to " + std::to_string(first + static_cast<long long>(frames))
                : ""));
    // Wide output is opened only now, when all values are in `out`; 16-bit output has its samples
    // already and only needs finishing.
    const std::string written =
        wide ? open_recording_sink(outputs, job.output.path, job.output.choice, out, static_cast<std::size_t>(frames))->write_whole(out)
             : sink->finish(out);
    outputs.commit();
    say("unpack    " + in + ": " + count(records, "record") + ", " + count(frames, "frame") + " of " +
        lead_names(out) + " -> " + written);
    Json o = record_json(in, out, frames, outputs.targets());
    o["records"] = records;
    report_record(o);
    return 0;
}

// Packs and restores in memory, so the only file it may write is the plot.
int run_roundtrip(const RoundTripJob& job) {
    OutputSet outputs;
    InputRequest input = job.input;
    input.wide_kept = job.pack.lossless && job.plot.path.empty(); // a plot draws the 16-bit samples
    const Recording rec = read_input(input);
    const PackParams p = pack_params(job.pack, rec);
    // Set up before the round trip, which needs the plot's window to know the stretch to draw.
    PlotSetup plot_req = plot_setup(job.plot, rec, "compression round trip");
    RoundTrip t = round_trip(rec, p, job.progress, plot_window(plot_req.content), job.threads);
    t.sizes.input_bytes = input_bytes(job.input);
    const int real = rec.channel_count();
    auto traces = round_trip_traces(plot_req, rec.samples, real, t);
    const RenderedPlot plot = render_plot(plot_req, std::move(traces));
    add_plot(outputs, plot);
    outputs.commit();

    // Lossless records are not padded. The difference is signed, so the test below also copes with
    // more real channels than kRecordChannels.
    const int padded = t.exact ? 0 : kRecordChannels - real;
    say("roundtrip " + rec.name + ": " + lead_names(rec) + "; " + std::to_string(rec.rate) + " Hz; " +
        count(rec.frames(), "frame") + " in " + records_text(t.lengths, rec.rate, p.seconds) +
        (padded > 0 ? "; " + count(static_cast<std::size_t>(padded), "flat channel") + " padded (left out below)" : ""));
    if (t.exact) {
        say(std::string("lossless  the exact samples, no filter; compared with the input, value for value") +
            (rec.wide_samples.empty() ? "" : " (values wider than 16 bits at their width)"));
    } else {
        const bool as_one = container_capabilities(p.container_version).filtered_as_one;
        say("compressor " + compressor_text(p, real) + "; compared with " +
            (as_one ? "the recording filtered as one before packing"
                    : "the records filtered as the compressor filters them") +
            " (FIdAll, " + std::to_string(kRecordChannels) + " channels, FIR " +
            format_number(ECGDSP_RECORD_FIR_SECONDS) + " s)");
    }
    for (const auto& line : quality_lines(rec, t, true)) say(line);
    Json o = record_json(job.input.path, rec, rec.frames(), outputs.targets());
    if (t.exact) {
        // Each channel's value counts as one sample: 650000 frames of 2 channels make 1300000, the
        // total that t.differing is set against.
        const std::uint64_t samples = std::uint64_t{rec.frames()} * static_cast<std::uint64_t>(real);
        say(t.differing == 0 ? "bit-exact yes: all " + count(samples, "sample") + " restored as they were"
                             : "bit-exact NO: " + std::to_string(t.differing) + " of " + count(samples, "sample") +
                                   " restored otherwise");
        o["bit_exact"] = t.differing == 0;
        o["differing_samples"] = t.differing;
    }
    report_round_trip(o, rec, t, plot.line);
    // A lossless round trip that is not exact has failed.
    return t.exact && t.differing != 0 ? 1 : 0;
}

} // namespace ecgtool
