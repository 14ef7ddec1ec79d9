// info: what a recording's header says, for every input format: format,
// rate, frames, duration, start, each signal's calibration and range, the
// annotations.
#include <algorithm>
#include <optional>

#include "records/base/decimal.hpp"
#include "records/base/file_io.hpp"
#include "commands/json_lines.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "records/formats/container.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/stream_input.hpp"
#include "records/formats/wfdb.hpp"

namespace ecgtool {

namespace {

struct Summary {
    std::string format;
    Recording header; // no samples
    std::uint64_t frames = 0;
    std::vector<int> signal_formats; // WFDB signal file formats
    std::optional<std::size_t> annotations; // nothing: the format holds none
    // A packed file's records and compressor.
    std::optional<Container> container;
    std::size_t records = 0;
};

Summary wfdb_summary(const std::string& path) {
    Summary s;
    const WfdbReader reader(path);
    s.header = reader.header();
    s.frames = reader.frames();
    const std::string hea = wfdb_record_path(path) + ".hea";
    const Bytes text = read_file(hea);
    const WfdbHeader h = parse_wfdb_header(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
    for (const auto& sig : h.signals) s.signal_formats.push_back(sig.format);
    std::string formats;
    for (int f : s.signal_formats) {
        if (formats.find(std::to_string(f)) == std::string::npos) formats += (formats.empty() ? "" : ", ") + std::to_string(f);
    }
    s.format = "WFDB record (signal format " + formats + ")";
    return s;
}

Summary container_summary(const std::string& path) {
    Summary s;
    const auto input = open_packed_input(path);
    ContainerReader& reader = input->records();
    Container c = reader.header();
    PackedRecord r;
    while (reader.next(r)) s.frames += r.frames, ++s.records;
    s.header.name = c.source;
    s.header.rate = c.rate;
    s.header.channels = c.channels;
    static_cast<RecordingHeader&>(s.header) = c.header;
    s.annotations = c.header.annotations.size();
    s.format = "packed file (version " + std::to_string(c.version) + ")";
    s.container = std::move(c);
    return s;
}

Summary read_summary(const InputRequest& in) {
    const std::string& path = in.path;
    Summary s;
    RecordingFormat format = RecordingFormat::raw;
    if (!in.raw) {
        // A packed file has no name of its own: its first bytes tell it.
        const bool stream = is_stream_input(path);
        const StreamContent content = stream || file_exists(path) ? stream_content(path) : StreamContent::other;
        if (content == StreamContent::container) return container_summary(path);
        if (stream && content == StreamContent::other) refuse_stream_input(path, content);
        format = format_of_input(path, RecordingFormat::wfdb);
        if (format == RecordingFormat::wfdb) return wfdb_summary(path);
    }
    Recording rec = read_input(in);
    s.frames = rec.frames();
    if (format == RecordingFormat::raw) {
        s.format = "raw 16-bit samples";
    } else {
        s.format = format == RecordingFormat::bdf ? "BDF file" : "EDF file";
        s.annotations = rec.annotations.size();
    }
    s.header = rec.header_only();
    s.header.channels = rec.channels;
    return s;
}

// The digital range a channel's ADC resolution gives around its ADC zero.
std::pair<long long, long long> digital_range(const ChannelInfo& ch) {
    const long long half = 1LL << (std::clamp(ch.adc_resolution, 1, 32) - 1);
    return {ch.adc_zero - half, ch.adc_zero + half - 1};
}

std::string start_text(const Recording& h) {
    if (h.base_time.empty()) return "not given";
    return h.base_time + (h.base_date.empty() ? "" : " " + h.base_date);
}

std::string signal_line(std::size_t i, const ChannelInfo& ch) {
    const auto [lo, hi] = digital_range(ch);
    std::string line = "signal " + std::to_string(i) + (i < 10 ? "  " : " ") + ch.name + ": ";
    line += ch.gain > 0 ? shortest_decimal(ch.gain) + " units/" + ch.units : std::string("gain not known");
    line += ", baseline " + std::to_string(ch.baseline) + ", ADC zero " + std::to_string(ch.adc_zero) + ", " +
            std::to_string(ch.adc_resolution) + " bits, range " + std::to_string(lo) + " .. " + std::to_string(hi);
    if (ch.gain > 0) {
        line += " (" + shortest_decimal((static_cast<double>(lo) - ch.baseline) / ch.gain) + " .. " +
                shortest_decimal((static_cast<double>(hi) - ch.baseline) / ch.gain) + " " + ch.units + ")";
    }
    if (!ch.transducer.empty()) line += ", transducer " + ch.transducer;
    if (!ch.prefilter.empty()) line += ", prefiltering " + ch.prefilter;
    return line;
}

Json signal_json(std::size_t i, const ChannelInfo& ch, const Summary& s) {
    const auto [lo, hi] = digital_range(ch);
    Json o;
    o["index"] = i;
    o["label"] = ch.name;
    o["units"] = ch.units;
    o["gain"] = ch.gain > 0 ? Json(ch.gain) : Json();
    o["baseline"] = ch.baseline;
    o["adc_zero"] = ch.adc_zero;
    o["resolution"] = ch.adc_resolution;
    o["digital_range"] = Json::array({lo, hi});
    o["physical_range"] = ch.gain > 0 ? Json::array({(static_cast<double>(lo) - ch.baseline) / ch.gain,
                                                    (static_cast<double>(hi) - ch.baseline) / ch.gain})
                                      : Json();
    o["transducer"] = ch.transducer.empty() ? Json() : Json(ch.transducer);
    o["prefilter"] = ch.prefilter.empty() ? Json() : Json(ch.prefilter);
    if (i < s.signal_formats.size()) o["signal_format"] = s.signal_formats[i];
    return o;
}

} // namespace

int run_info(const InfoJob& job) {
    const std::string& path = job.input.path;
    const Summary s = read_summary(job.input);
    const Recording& h = s.header;
    if (json_report()) {
        Json o = record_json(path, h, static_cast<std::size_t>(s.frames), {});
        o["format"] = s.format;
        o["start"] = h.base_time.empty() ? Json() : Json({{"time", h.base_time}, {"date", h.base_date}});
        Json signals = Json::array();
        for (std::size_t i = 0; i < h.channels.size(); ++i) signals.push_back(signal_json(i, h.channels[i], s));
        o["signals"] = std::move(signals);
        o["annotations"] = s.annotations ? Json(*s.annotations) : Json();
        if (s.container) {
            const Container& c = *s.container;
            o["records"] = s.records;
            Json zero = Json::array();
            for (std::size_t i = 0; i < c.channels.size(); ++i) zero.push_back(c.zero[i]);
            o["compressor"] = {{"lp", c.lp}, {"hp", c.hp}, {"zero", c.zero_given ? zero : Json()}};
        }
        o["comments"] = h.comments;
        report_record(o);
        return 0;
    }
    say("info      " + path + (h.name.empty() || h.name == path ? "" : ": " + h.name));
    say("format    " + s.format);
    say("rate      " + std::to_string(h.rate) + " Hz" +
        (h.counter_frequency > 0 ? ", counter " + shortest_decimal(h.counter_frequency) + " Hz" : ""));
    say("frames    " + std::to_string(s.frames) + (s.container ? " in " + count(s.records, "packed record") : ""));
    say("duration  " + seconds_text(static_cast<std::size_t>(s.frames), h.rate) + " s");
    say("start     " + start_text(h));
    if (s.container) {
        const Container& c = *s.container;
        std::vector<double> zero(c.zero.begin(), c.zero.begin() + static_cast<std::ptrdiff_t>(c.channels.size()));
        say("packed    LP " + shortest_decimal(c.lp) + " Hz, HP " + shortest_decimal(c.hp) + " Hz" +
            (c.zero_given ? ", zero levels " + zero_text(zero) : ""));
    }
    for (std::size_t i = 0; i < h.channels.size(); ++i) say(signal_line(i, h.channels[i]));
    say("annotations " + (s.annotations ? std::to_string(*s.annotations) : std::string("none (the format holds none)")));
    for (const auto& c : h.comments) say("comment   " + c);
    return 0;
}

} // namespace ecgtool
