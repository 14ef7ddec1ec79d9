/*
 * Carries out the filter, stream, pack, unpack, roundtrip and demo commands, plus help and
 * version, on parsed arguments. run_command picks a handler by name; the filtering and packing
 * handlers take a Recording from load_input or the synthesiser, turn options into parameter
 * structs checked against its rate and leads, and call the host_* functions inside library_step.
 * Samples are held interleaved, so a lead index is also an offset within a frame. Parameter order
 * matters: the lead selection comes first, because zero levels and channel limits are counted
 * against the selected leads. Handlers return 0, and failures leave as exceptions.
 */
#include "commands.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "container.hpp"
#include "det_math.hpp"
#include "ecgdsp/ecgdsp.h"
#include "error.hpp"
#include "file_io.hpp"
#include "host.hpp"
#include "leads.hpp"
#include "progress.hpp"
#include "raw_input.hpp"
#include "stats.hpp"
#include "svg_plot.hpp"
#include "synth.hpp"
#include "text_parse.hpp"
#include "wfdb.hpp"

namespace ecgtool {

namespace {

// Runs a library step; its failures become one-line errors naming the step.
template <typename F>
auto library_step(const std::string& where, F&& f) -> decltype(f()) {
    // Only the two library exception types are translated here; anything else, such as a
    // UsageError thrown inside f, passes through unchanged. The return type follows f, so the same
    // wrapper serves steps that return samples and steps that return a Container.
    try {
        return f();
    } catch (const ecgdsp::FloatingPointError& e) {
        // An arithmetic failure usually says nothing about its cause, so the text points at the
        // options that feed the filter calculations.
        throw Error(where + ": " + e.what() + " (check the cut-offs, rate and zero levels)");
    } catch (const EListError& e) {
        throw Error(where + ": " + e.what());
    }
}

std::string fixed(double v, int digits) {
    // NaN stands for a figure that cannot be computed, for example a ratio of zero to zero, and
    // prints as n/a instead of a platform-dependent nan.
    if (std::isnan(v)) return "n/a";
    char buf[64];
    // The size limit cuts very long values rather than overrunning buf: at most 63 characters are
    // kept, which matters only for numbers far beyond normal report figures.
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// The text goes through %s and not as the format itself, so a percent sign in a lead name or path
// prints literally. Reports use stdout, while warnings go to stderr, so redirecting the report
// does not mix the two.
void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Progress needs a terminal on stderr; when stderr is redirected to a file it stays off even
// without --quiet.
bool want_progress(const Args& a) { return !a.flag("quiet") && stderr_is_terminal(); }

std::string lead_names(const Recording& rec) {
    std::string out;
    for (const auto& ch : rec.channels) out += (out.empty() ? "" : ", ") + ch.name;
    return out;
}

Recording load_input(const Args& a) {
    const std::string& path = a.positional.at(0);
    Recording rec;
    // Raw samples carry no header, so the layout has to come from options. Channels and rate
    // default to 0 here and are handed on as they are to read_raw; only a negative gain is refused
    // at this point.
    if (a.flag("raw")) {
        RawLayout layout;
        layout.channels = a.integer("channels", 0);
        layout.rate = a.integer("rate", 0);
        layout.gain = a.number("gain", 0.0);
        if (layout.gain < 0) throw UsageError("--gain must not be negative");
        rec = read_raw(path, layout);
    } else {
        // A record with a header already states these values, so giving them without --raw is
        // reported as a usage error instead of being silently ignored.
        if (a.value("channels") || a.value("rate") || a.value("gain")) {
            throw UsageError("--channels, --rate and --gain describe --raw input");
        }
        std::vector<std::string> warnings;
        rec = read_wfdb(path, &warnings);
        // Warnings are collected in every case, but --quiet suppresses printing them; errors still
        // surface as exceptions.
        if (!a.flag("quiet")) {
            for (const auto& w : warnings) std::fprintf(stderr, "ecgtool: warning: %s\n", w.c_str());
        }
    }
    // Later code relies on at least one frame: write_plot needs a recording length above zero to
    // find a valid start. The check comes before lead selection so that the message concerns the
    // file itself.
    if (rec.frames() == 0) throw Error(path + ": the recording holds no frames");
    // Everything downstream sees only the selected leads, so --zero lists its levels for this
    // selection and not for the leads in the file.
    return select_leads(rec, a.text("leads", ""));
}

// Returns one level per selected lead, in lead order. With three leads, no --zero takes each
// lead's adc_zero, --zero 5 becomes 5,5,5, and two levels are refused.
std::vector<double> zero_levels(const Args& a, const Recording& rec) {
    std::vector<double> z = a.numbers("zero");
    if (z.empty()) {
        for (const auto& ch : rec.channels) z.push_back(ch.adc_zero);
    } else if (z.size() == 1) {
        z.assign(rec.channels.size(), z[0]);
    } else if (z.size() != rec.channels.size()) {
        throw UsageError("--zero gives " + std::to_string(z.size()) + " levels for " +
                         std::to_string(rec.channels.size()) + " leads");
    }
    return z;
}

// Limits depend on the recording's rate, so this can run only after the input is loaded. The
// baseline cut-off is checked even with --no-hp, since cmd_stream uses the same parameters and
// switches its baseline stage separately.
FilterParams filter_params(const Args& a, const Recording& rec) {
    FilterParams p;
    p.lp = a.number("lp", 40.0);
    p.hp = a.number("hp", 0.5);
    p.length = a.number("length", 0.2);
    p.baseline = !a.flag("no-hp");
    p.zero = zero_levels(a, rec);
    // The upper limit is exclusive: at 500 Hz, 249.9 passes and 250 is refused. A value of 0 is
    // accepted.
    if (p.lp < 0 || p.lp >= rec.rate / 2.0) throw UsageError("--lp must lie in 0 .. half the rate (" + std::to_string(rec.rate / 2) + " Hz)");
    if (!(p.hp > 0)) throw UsageError("--hp must be above 0 Hz (the baseline stage divides by it)");
    // The length is in seconds, so the tap count scales with the rate: 0.2 s at 500 Hz is 100
    // taps, while 0.001 s gives 0.5 and is refused. Writing the test as a negated comparison makes
    // NaN fail too.
    if (!(p.length * rec.rate >= 1) || p.length > 10) throw UsageError("--length must give 1 tap or more, at most 10 s");
    return p;
}

PackParams pack_params(const Args& a, const Recording& rec) {
    // This test must precede the copy into p.zero below, which is indexed by lead and has room for
    // a record's channels only.
    if (rec.channel_count() > kRecordChannels) {
        throw UsageError(rec.name + " has " + std::to_string(rec.channel_count()) +
                         " leads; records hold 8: choose them with --leads");
    }
    PackParams p;
    p.lp = a.number("lp", 40.0);
    p.hp = a.number("hp", 0.5);
    p.seconds = a.number("seconds", 10.0);
    if (p.lp < 0 || p.lp >= rec.rate / 2.0) throw UsageError("--lp must lie in 0 .. half the rate");
    if (!(p.hp > 0)) throw UsageError("--hp must be above 0 Hz (the baseline stage divides by it)");
    // Seconds times rate gives the frames per record: 10 s at 500 Hz is 5000, whereas 0.1 s gives
    // 50 and is refused.
    if (!(p.seconds * rec.rate >= 64)) {
        throw UsageError("--seconds must give records of at least 64 frames");
    }
    const std::vector<double> z = zero_levels(a, rec);
    // Only the entries of real leads are set; those of padded channels keep the defaults of
    // PackParams.
    for (std::size_t c = 0; c < z.size(); ++c) p.zero[c] = z[c];
    return p;
}

PlotLead plot_lead(const ChannelInfo& ch) {
    PlotLead l;
    l.name = ch.name;
    l.baseline = ch.baseline;
    // Converts gain from sample units per physical unit to sample units per millivolt. A lead with
    // 200 units per mV has 1000 microvolts per unit, giving 200 * 1000 / 1000 = 200; one with 0.2
    // units per microvolt gives 0.2 * 1000 / 1 = 200 as well. An uncalibrated lead gets 0.
    l.gain = ch.calibrated() ? ch.gain * 1000.0 / ch.microvolts_per_unit() : 0.0;
    return l;
}

// The fallback path decides whether a plot is optional: an empty one means no plot without --plot,
// while cmd_demo passes a file name and so plots by default. The series are taken by value and
// moved into the plot, as they can hold a whole recording.
void write_plot(const Args& a, const std::string& fallback, const Recording& rec, std::vector<PlotSeries> series,
                const std::string& what) {
    const std::string path = a.text("plot", fallback);
    if (path.empty()) return;
    PlotSpec plot;
    plot.rate = rec.rate;
    plot.from = a.number("from", 0.0);
    const double length = static_cast<double>(rec.frames()) / rec.rate;
    // The default window is 10 s or what remains after --from: in a 15 s recording, --from 8 gives
    // 7 s. A start past the end would make this negative, but the next check reports the bad
    // --from first.
    plot.duration = a.number("duration", std::min(10.0, length - plot.from));
    if (plot.from < 0 || plot.from >= length) throw UsageError("--from must lie inside the recording (0 .. " + fixed(length, 1) + " s)");
    if (!(plot.duration > 0) || plot.duration > 120) throw UsageError("--duration must be above 0 and at most 120 s");
    plot.title = rec.name + " - " + what + " - " + std::to_string(rec.rate) + " Hz, " + fixed(plot.from, 1) + " to " +
                 fixed(plot.from + plot.duration, 1) + " s";
    for (const auto& ch : rec.channels) plot.leads.push_back(plot_lead(ch));
    plot.series = std::move(series);
    write_file_atomic(path, render_svg(plot));
    say("plot      " + path + " (" + fixed(plot.from, 1) + " to " + fixed(plot.from + plot.duration, 1) + " s)");
}

constexpr const char* kInputColour = "#6e6e6e";
constexpr const char* kFilteredColour = "#1846b4";
constexpr const char* kRestoredColour = "#e0501e";

// Input traces go to the upper lane of a lead, processed ones below.
PlotSeries series(const char* label, const char* colour, double width, std::vector<std::int16_t> samples,
                  long long start = 0) {
    PlotSeries s;
    // The start frame places samples that do not begin at input frame 0, such as a stream whose
    // first frames went into priming.
    s.label = label, s.colour = colour, s.width = width, s.samples = std::move(samples), s.start_frame = start;
    s.lane = s.colour == kInputColour ? 0 : 1;
    return s;
}

// The baseline stage pulls slow components to the zero levels: they are the
// output's 0 mV.
void set_baselines(Recording& out, const std::vector<double>& zero) {
    // Stops at the shorter of the two lists, so a caller may pass levels for all 8 record channels
    // with a recording of fewer leads.
    for (std::size_t c = 0; c < out.channels.size() && c < zero.size(); ++c) {
        // Adding 0.5 before floor rounds to the nearest integer with halves going up: 2.5 becomes
        // 3 and -2.5 becomes -2.
        out.channels[c].baseline = static_cast<int>(std::floor(zero[c] + 0.5));
    }
}

std::string zero_text(const std::vector<double>& z) {
    std::string out;
    for (double v : z) out += (out.empty() ? "" : ",") + format_number(v);
    return out;
}

std::string filter_text(const FilterParams& p) {
    // Used both in the printed report and in the comment stored with the output, so the two
    // describe the filter in the same words. Zero levels appear only when the baseline stage uses
    // them.
    return "LP " + format_number(p.lp) + " Hz, HP " + format_number(p.hp) + " Hz, FIR " + format_number(p.length) +
           " s, " + (p.baseline ? "zero levels " + zero_text(p.zero) : std::string("no baseline stage"));
}

int cmd_filter(const Args& a) {
    const std::string out_path = a.text("output", "");
    // Checked before the input is read, so a command that would produce nothing fails at once.
    if (out_path.empty() && !a.value("plot")) throw UsageError("filter needs -o OUT (or --plot)");
    const Recording rec = load_input(a);
    const FilterParams p = filter_params(a, rec);
    Progress progress("filter", want_progress(a));
    // A full copy, because the unfiltered samples in rec are still needed for the plot while out
    // receives the filtered ones.
    Recording out = rec;
    out.samples = library_step(rec.name + ": FIdAll", [&] { return host_filter(rec, p, progress); });
    progress.finish();
    // Without the baseline stage the signal keeps its own offset, so the input's baselines stay
    // valid and are left alone.
    if (p.baseline) set_baselines(out, p.zero);
    out.comments.push_back(" filtered by ecgtool: FIdAll, " + filter_text(p));
    say("filter    " + rec.name + ": " + std::to_string(rec.frames()) + " frames of " + lead_names(rec) + " at " +
        std::to_string(rec.rate) + " Hz; " + filter_text(p));
    if (!out_path.empty()) {
        write_wfdb(out_path, out);
        say("output    " + wfdb_record_path(out_path) + ".hea, " + wfdb_record_path(out_path) + ".dat");
    }
    write_plot(a, "", rec,
               {series("input", kInputColour, 0.3, rec.samples), series("filtered", kFilteredColour, 0.3, out.samples)},
               "whole-record filter");
    return 0;
}

int cmd_stream(const Args& a) {
    const std::string out_path = a.text("output", "");
    if (out_path.empty() && !a.value("plot")) throw UsageError("stream needs -o OUT (or --plot)");
    const Recording rec = load_input(a);
    StreamParams p;
    // filter_params clears the baseline flag for --no-hp; it is set again below, while do_hp
    // carries the user's choice for the stream.
    p.filter = filter_params(a, rec);
    p.block = a.integer("block", 250);
    p.mode = a.integer("mode", 0);
    p.do_lp = !a.flag("no-lp");
    p.do_hp = !a.flag("no-hp");
    p.filter.baseline = true; // SetUpFilters always takes zero levels
    Progress progress("stream", want_progress(a));
    const StreamResult r = library_step(rec.name + ": streaming filter", [&] { return host_stream(rec, p, progress); });
    progress.finish();
    Recording out = rec;
    out.samples = r.filtered;
    // A non-zero mode moves the baselines even when --no-hp is given; only mode 0 without the
    // baseline stage keeps those of the input.
    if (p.do_hp || p.mode != 0) set_baselines(out, p.filter.zero);
    out.comments.push_back(" streamed by ecgtool: SetUpFilters (" + filter_text(p.filter) + ", mode " +
                           std::to_string(p.mode) + "), SetData in blocks of " + std::to_string(p.block) +
                           " frames, low-pass " + (p.do_lp ? "on" : "off") + ", baseline " + (p.do_hp ? "on" : "off"));
    out.comments.push_back(" the first " + std::to_string(r.first_frame) +
                           " input frames primed the filters; the stream starts at input frame " +
                           std::to_string(r.first_frame) + " and is not delay-compensated");
    say("stream    " + rec.name + ": " + std::to_string(r.calls) + " SetData calls, " +
        std::to_string(out.frames()) + " frames written; the first " + std::to_string(r.first_frame) +
        " frames primed the filters");
    if (!out_path.empty()) {
        write_wfdb(out_path, out);
        say("output    " + wfdb_record_path(out_path) + ".hea, " + wfdb_record_path(out_path) + ".dat");
    }
    // The streamed trace starts at first_frame, so it lines up with the input frames it was fed
    // from. With 100 priming frames at 500 Hz it begins 0.2 s into the recording.
    write_plot(a, "", rec,
               {series("input", kInputColour, 0.3, rec.samples),
                series("streamed (not delay-compensated)", kFilteredColour, 0.3, r.filtered, r.first_frame)},
               "streaming filter");
    return 0;
}

struct RoundTrip {
    Container container;
    Bytes file;
    std::vector<std::int16_t> eight, packed_x, restored;
};

// Packs and unpacks through the serialized container, so the restored samples also depend on the
// file format and not just on the codec. The reference in packed_x is the input filtered per
// record, which keeps the filter's own effect out of the measured error.
RoundTrip round_trip(const Recording& rec, const PackParams& p, bool show_progress) {
    RoundTrip t;
    t.eight = pad_to_eight(rec);
    {
        // The inner scope ends this progress display before the next one starts.
        Progress progress("pack", show_progress);
        t.container = library_step(rec.name + ": CompressEcgPackets", [&] { return host_pack(rec, t.eight, p, progress); });
    }
    t.file = serialize_container(t.container);
    const Container back = parse_container(t.file.data(), t.file.size(), "(in memory)");
    {
        Progress progress("unpack", show_progress);
        t.restored = library_step(rec.name + ": DeCompressEcgPackets", [&] { return host_unpack(back, progress); });
    }
    // The reference must be cut into records of the same lengths as the packed ones, because each
    // record is filtered separately and a different cut would show up as error at the boundaries.
    const auto lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    t.packed_x = library_step(rec.name + ": FIdAll", [&] { return host_filter_records(t.eight, lengths, rec.rate, p); });
    return t;
}

// The quality table; returns the pooled sums.
ErrorSums report_quality(const Recording& rec, const RoundTrip& t, bool table) {
    const int real = rec.channel_count();
    ErrorSums all;
    bool all_calibrated = true;
    double max_uv = 0;
    if (table) say("lead          PRD %   PRDN %   max error");
    for (int c = 0; c < real; ++c) {
        // Both sample sets have 8 interleaved channels whatever the input had, so the stride is
        // kRecordChannels; the loop covers real leads only, keeping flat padding out of the
        // totals.
        const ErrorSums s = compare_channel(t.packed_x, t.restored, kRecordChannels, c);
        all.add(s);
        const ChannelInfo& ch = rec.channels[static_cast<std::size_t>(c)];
        std::string err = std::to_string(s.max_err) + " units";
        if (ch.calibrated()) {
            // Sample units divided by gain give physical units, then microvolts: an error of 4 at
            // 200 units per mV is 4 / 200 * 1000 = 20 uV.
            const double uv = s.max_err / ch.gain * ch.microvolts_per_unit();
            max_uv = std::max(max_uv, uv);
            err = fixed(uv, 1) + " uV";
        } else {
            all_calibrated = false;
        }
        char line[160];
        // The bounded write cuts an overlong lead name instead of overrunning line.
        std::snprintf(line, sizeof line, "%-10s %8s %8s   %s", ch.name.c_str(), fixed(s.prd(), 3).c_str(),
                      fixed(s.prdn(), 3).c_str(), err.c_str());
        if (table) say(line);
    }
    char line[160];
    // Leads may have different gains, so the overall maximum is taken in microvolts. One
    // uncalibrated lead makes that impossible, and the largest raw error is shown instead.
    const std::string err = all_calibrated ? fixed(max_uv, 1) + " uV" : std::to_string(all.max_err) + " units";
    std::snprintf(line, sizeof line, "%-10s %8s %8s   %s", "overall", fixed(all.prd(), 3).c_str(),
                  fixed(all.prdn(), 3).c_str(), err.c_str());
    say(line);
    return all;
}

// Gives two ratios because padding flatters the first. For 5000 frames of 2 leads packed into
// 20000 bytes, the 8-channel records count 80000 bytes and give 4.00:1, while the real leads count
// 20000 and give 1.00:1.
void report_ratio(const Recording& rec, const RoundTrip& t) {
    std::size_t blocks = 0, packed = 0;
    // Sixteen bytes is one frame of 8 channels at 2 bytes each. The packed sum covers record
    // payloads only; the container's extra bytes appear in the file size alone.
    for (const auto& r : t.container.records) blocks += std::size_t{r.frames} * 16, packed += r.packed.size();
    const double real_bytes = static_cast<double>(rec.frames()) * rec.channel_count() * 2;
    say("compression ratio " + fixed(static_cast<double>(blocks) / static_cast<double>(packed), 2) + ":1 (" +
        std::to_string(blocks) + " bytes of 8-channel records -> " + std::to_string(packed) + " packed); against the " +
        std::to_string(rec.channel_count()) + " real leads at 16 bits " + fixed(real_bytes / static_cast<double>(packed), 2) +
        ":1; container file " + std::to_string(t.file.size()) + " bytes");
}

int cmd_roundtrip(const Args& a) {
    const Recording rec = load_input(a);
    const PackParams p = pack_params(a, rec);
    const RoundTrip t = round_trip(rec, p, want_progress(a));
    say("roundtrip " + rec.name + ": " + lead_names(rec) + "; " + std::to_string(rec.rate) + " Hz; " +
        std::to_string(rec.frames()) + " frames in " + std::to_string(t.container.records.size()) + " records of " +
        format_number(p.seconds) + " s" +
        (rec.channel_count() < 8 ? "; " + std::to_string(8 - rec.channel_count()) + " flat channels padded (left out below)" : ""));
    // Drops the entries of padded channels, so the report lists one level per real lead.
    std::vector<double> z(p.zero.begin(), p.zero.begin() + rec.channel_count());
    say("compressor LP " + format_number(p.lp) + " Hz, HP " + format_number(p.hp) + " Hz, zero levels " + zero_text(z) +
        "; compared with the records filtered as the compressor filters them (FIdAll, 8 channels, FIR 0.2 s)");
    report_quality(rec, t, true);
    report_ratio(rec, t);
    // The packed and restored sets have 8 channels, so take_real reduces them to the recording's
    // leads; otherwise their interleaving would not match the input trace.
    write_plot(a, "", rec,
               {series("input", kInputColour, 0.3, rec.samples),
                series("filtered (packed)", kFilteredColour, 0.5, take_real(t.packed_x, rec.channel_count())),
                series("restored", kRestoredColour, 0.2, take_real(t.restored, rec.channel_count()))},
               "compression round trip");
    return 0;
}

int cmd_pack(const Args& a) {
    const std::string out_path = a.text("output", "");
    if (out_path.empty()) throw UsageError("pack needs -o FILE");
    const Recording rec = load_input(a);
    const PackParams p = pack_params(a, rec);
    const std::vector<std::int16_t> eight = pad_to_eight(rec);
    Progress progress("pack", want_progress(a));
    const Container c = library_step(rec.name + ": CompressEcgPackets", [&] { return host_pack(rec, eight, p, progress); });
    progress.finish();
    // Serialized completely in memory before the file is written, so a failure in packing or
    // serializing leaves the output path untouched.
    const Bytes file = serialize_container(c);
    write_file_atomic(out_path, file);
    say("pack      " + rec.name + ": " + std::to_string(c.records.size()) + " records of " + format_number(p.seconds) +
        " s (" + lead_names(rec) + (rec.channel_count() < 8 ? ", padded to 8 channels" : "") + ") -> " + out_path + ", " +
        std::to_string(file.size()) + " bytes");
    return 0;
}

int cmd_unpack(const Args& a) {
    const std::string& in = a.positional.at(0);
    const std::string out_path = a.text("output", "");
    if (out_path.empty()) throw UsageError("unpack needs -o OUT");
    const Bytes file = read_file(in);
    const Container c = parse_container(file.data(), file.size(), in);
    Progress progress("unpack", want_progress(a));
    const std::vector<std::int16_t> eight = library_step(in + ": DeCompressEcgPackets", [&] { return host_unpack(c, progress); });
    progress.finish();
    // The container supplies the name, rate and channel descriptions, so the original recording is
    // not needed to rebuild one.
    Recording out;
    out.name = c.source;
    out.rate = c.rate;
    out.channels = c.channels;
    // The unpacked records are 8 channels wide; keeping only as many as the container describes
    // removes the padding.
    out.samples = take_real(eight, static_cast<int>(c.channels.size()));
    // Without stored zero levels the baselines in the channel descriptions stand.
    if (c.zero_given) set_baselines(out, std::vector<double>(c.zero.begin(), c.zero.end()));
    out.comments.push_back(" restored by ecgtool from " + in + ": " + std::to_string(c.records.size()) +
                           " packed records of " + c.source + ", compressor LP " + format_number(c.lp) + " Hz, HP " +
                           format_number(c.hp) + " Hz");
    write_wfdb(out_path, out);
    say("unpack    " + in + ": " + std::to_string(c.records.size()) + " records, " + std::to_string(out.frames()) +
        " frames of " + lead_names(out) + " -> " + wfdb_record_path(out_path) + ".hea, " + wfdb_record_path(out_path) +
        ".dat");
    return 0;
}

// Amplitude of the f Hz component of channel c (in mV), from its sine and
// cosine correlations over whole seconds.
double tone_mv(const Recording& rec, const std::vector<std::int16_t>& s, std::size_t first, int c, double f) {
    const std::size_t frames = s.size() / static_cast<std::size_t>(rec.channel_count());
    // Integer division drops the last partial second: 10250 frames with first 500 at 500 Hz leave
    // 9750, cut to 9500. Over whole seconds a tone of whole Hz completes its cycles, so a constant
    // offset cancels out. The caller must keep first within the frame count, as the subtraction is
    // unsigned.
    const std::size_t n = (frames - first) / static_cast<std::size_t>(rec.rate) * static_cast<std::size_t>(rec.rate);
    double si = 0, co = 0;
    for (std::size_t k = first; k < first + n; ++k) {
        const double t = f * static_cast<double>(k) / rec.rate;
        const double v = s[k * static_cast<std::size_t>(rec.channel_count()) + static_cast<std::size_t>(c)];
        // Phase is counted in turns, so adding 0.25 turns the sine into a cosine. Using both makes
        // the result independent of the tone's phase.
        si = si + v * det_sin_turns(t);
        co = co + v * det_sin_turns(t + 0.25);
    }
    // A sine of amplitude A correlates with itself to A * n / 2, hence the factor 2 / n;
    // kSynthGain then converts sample units to mV. With no whole second, n is 0 and the NaN prints
    // as n/a.
    return 2.0 * std::sqrt(si * si + co * co) / static_cast<double>(n) / kSynthGain;
}

int cmd_demo(const Args& a) {
    SynthOptions o;
    o.seconds = a.number("time", 20.0);
    o.heart_rate = a.number("heart-rate", 70.0);
    const int seed = a.integer("seed", 1);
    // The sign is tested before the cast, which would turn -1 into a huge unsigned seed.
    if (seed < 0) throw UsageError("--seed must not be negative");
    o.seed = static_cast<std::uint64_t>(seed);
    const Recording rec = synth_ecg(o);
    say("demo      synthetic 8-lead ECG (McSharry et al. dynamical model): " + lead_names(rec) + ", " +
        format_number(o.seconds) + " s at " + std::to_string(rec.rate) + " Hz, " + format_number(o.heart_rate) +
        " bpm, baseline wander, " + format_number(o.mains_hz) + " Hz mains and noise");
    // Saves the synthetic input before any filtering, so the stored record can be fed to the other
    // commands.
    if (const auto save = a.value("save")) {
        write_wfdb(*save, rec);
        say("saved     " + wfdb_record_path(*save) + ".hea, " + wfdb_record_path(*save) + ".dat");
    }
    const bool show = want_progress(a);

    StreamParams sp;
    sp.filter.lp = a.number("lp", 40.0);
    sp.filter.hp = a.number("hp", 0.5);
    // One level for each of the 8 synthetic leads.
    sp.filter.zero.assign(8, 0.0);
    sp.block = 50; // 100 ms acquisition blocks
    StreamResult streamed;
    {
        Progress progress("stream", show);
        streamed = library_step("demo: streaming filter", [&] { return host_stream(rec, sp, progress); });
    }
    say("stream    SetUpFilters, then " + std::to_string(streamed.calls) + " SetData blocks of " +
        std::to_string(sp.block) + " frames: " + std::to_string(streamed.filtered.size() / 8) +
        " frames filtered, the first " + std::to_string(streamed.first_frame) + " primed the filters");

    std::vector<std::int16_t> filtered;
    {
        Progress progress("filter", show);
        filtered = library_step("demo: FIdAll", [&] { return host_filter(rec, sp.filter, progress); });
    }
    // Lead II's mains before and after, past the first second of settling.
    const std::size_t settle = static_cast<std::size_t>(rec.rate);
    // Channel index 1 is lead II, and the factor 1000 turns mV into uV. Both calls skip the same
    // first second, so they compare the same stretch of signal.
    say("filter    FIdAll " + filter_text(sp.filter) + ": " + format_number(o.mains_hz) + " Hz mains in lead II " +
        fixed(tone_mv(rec, rec.samples, settle, 1, o.mains_hz) * 1000, 1) + " uV -> " +
        fixed(tone_mv(rec, filtered, settle, 1, o.mains_hz) * 1000, 1) + " uV");

    PackParams pp;
    pp.lp = sp.filter.lp, pp.hp = sp.filter.hp;
    pp.seconds = a.number("seconds", 10.0);
    if (!(pp.seconds * rec.rate >= 64)) throw UsageError("--seconds must give records of at least 64 frames");
    const RoundTrip t = round_trip(rec, pp, show);
    say("roundtrip " + std::to_string(t.container.records.size()) + " records of " + format_number(pp.seconds) +
        " s through CompressEcgPackets and DeCompressEcgPackets:");
    // With the table switched off, the per-lead lines are left out but the overall line is still
    // printed.
    report_quality(rec, t, false);
    report_ratio(rec, t);
    write_plot(a, "ecgtool-demo.svg", rec,
               {series("input", kInputColour, 0.3, rec.samples),
                series("filtered (packed)", kFilteredColour, 0.5, t.packed_x),
                series("restored", kRestoredColour, 0.2, t.restored)},
               "filtering and compression round trip");
    return 0;
}

} // namespace

// Returns the exit status for a command that succeeds; an unknown name becomes a UsageError like
// other bad options.
int run_command(const Args& a) {
    if (a.command == "help") {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    if (a.command == "version") {
        // ecgtool is built with the library; both carry the project version.
        std::printf("ecgtool %s (ecgdsp library %d.%d.%d)\n", ECGDSP_VERSION_STRING, ECGDSP_VERSION_MAJOR,
                    ECGDSP_VERSION_MINOR, ECGDSP_VERSION_PATCH);
        return 0;
    }
    if (a.command == "filter") return cmd_filter(a);
    if (a.command == "stream") return cmd_stream(a);
    if (a.command == "pack") return cmd_pack(a);
    if (a.command == "unpack") return cmd_unpack(a);
    if (a.command == "roundtrip") return cmd_roundtrip(a);
    if (a.command == "demo") return cmd_demo(a);
    throw UsageError("unknown command '" + a.command + "'");
}

} // namespace ecgtool
