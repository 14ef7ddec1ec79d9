// info: what a recording's header says, for every input format: format,
// rate, frames, duration, start, each signal's calibration and range, the
// annotations.
#include <algorithm>
#include <cstdio>

#include "records/base/decimal.hpp"
#include "commands/json_lines.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "records/formats/container_versions.hpp"
#include "records/formats/format_table.hpp"

namespace ecgtool {

namespace {

// The digital range a channel's ADC resolution gives around its ADC zero.
std::pair<long long, long long> digital_range(const ChannelInfo& ch) {
    // The clamp keeps the shift between 0 and 31, well defined in 64 bits even for a resolution of
    // 0 or less, which is taken as 1 bit. With 12 bits and an ADC zero of 0, half is 2048 and the
    // range is -2048 .. 2047; an ADC zero of 1024 moves it to -1024 .. 3071.
    const long long half = 1LL << (std::clamp(ch.adc_resolution, 1, 32) - 1);
    return {ch.adc_zero - half, ch.adc_zero + half - 1};
}

// The time decides: a date without a time still gives "not given", while a time without a date is
// printed alone.
std::string start_text(const Recording& h) {
    if (h.base_time.empty()) return "not given";
    return h.base_time + (h.base_date.empty() ? "" : " " + h.base_date);
}

// The text counterpart of signal_json: both take the range from digital_range and treat a gain of
// zero or less as unknown, so a change to either rule belongs in both.
std::string signal_line(std::size_t i, const ChannelInfo& ch) {
    const auto [lo, hi] = digital_range(ch);
    // One-digit indexes get a second space, so that names line up for up to 100 signals.
    std::string line = "signal " + std::to_string(i) + (i < 10 ? "  " : " ") + ch.name + ": ";
    line += ch.gain > 0 ? shortest_decimal(ch.gain) + " units/" + ch.units : std::string("gain not known");
    line += ", baseline " + std::to_string(ch.baseline) + ", ADC zero " + std::to_string(ch.adc_zero) + ", " +
            std::to_string(ch.adc_resolution) + " bits, range " + std::to_string(lo) + " .. " + std::to_string(hi);
    // The same test as for the gain text above; here it also keeps a zero gain out of the
    // division.
    if (ch.gain > 0) {
        // The range is centred on the ADC zero but converted from the baseline, and the two may
        // differ. With a range of -2048 .. 2047, baseline 0 and gain 200 this prints -10.24 ..
        // 10.235. The cast comes first, so the subtraction is done in double.
        line += " (" + shortest_decimal((static_cast<double>(lo) - ch.baseline) / ch.gain) + " .. " +
                shortest_decimal((static_cast<double>(hi) - ch.baseline) / ch.gain) + " " + ch.units + ")";
    }
    if (!ch.transducer.empty()) line += ", transducer " + ch.transducer;
    if (!ch.prefilter.empty()) line += ", prefiltering " + ch.prefilter;
    return line;
}

// Facts that are not known keep their key with an empty Json value, so a consumer finds the same
// keys for each signal; signal_format is the exception.
Json signal_json(std::size_t i, const ChannelInfo& ch, const InputSummary& s) {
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
    // The summary may list fewer formats than there are channels, so the index is checked and the
    // key left out where there is none.
    if (i < s.signal_formats.size()) o["signal_format"] = s.signal_formats[i];
    return o;
}

std::string annotator_line(const AnnotatorSummary& a) {
    char span[64];
    // snprintf cuts the text to the buffer if the times are very long. The closing colon belongs
    // to this piece because the mnemonic counts follow it directly.
    std::snprintf(span, sizeof span, "%.3f .. %.3f s:", a.first, a.last);
    std::string line = "annotator " + (a.name.empty() ? std::string("(unnamed)") : a.name) + ": " +
                       count(a.count, "annotation") + ", " + span;
    for (std::size_t i = 0; i < a.mnemonics.size(); ++i) {
        // The first mnemonic follows the colon after a space, later ones after a comma: "0.000 ..
        // 9.500 s: N 10, V 2".
        line += (i ? ", " : " ") + a.mnemonics[i].first + " " + std::to_string(a.mnemonics[i].second);
    }
    return line;
}

Json annotators_json(const std::vector<AnnotatorSummary>& all) {
    Json out = Json::array();
    for (const auto& a : all) {
        // Made an object at once, so an annotator without mnemonics gives an empty object rather
        // than an empty Json value.
        Json counts = Json::object();
        for (const auto& [mnemonic, n] : a.mnemonics) counts[mnemonic] = n;
        out.push_back({{"name", a.name.empty() ? Json() : Json(a.name)},
                       {"count", a.count},
                       {"first", a.first},
                       {"last", a.last},
                       {"mnemonics", counts}});
    }
    return out;
}

} // namespace

// One summary feeds two reports: the JSON branch returns early, and the text branch prints the
// same facts line by line. A new fact has to be added to both.
int run_info(const InfoJob& job) {
    const std::string& path = job.input.path;
    const InputSummary s = input_summary(job.input);
    const Recording& h = s.header;
    if (json_report()) {
        // The list of outputs is empty because info writes no file.
        Json o = record_json(path, h, static_cast<std::size_t>(s.frames), {});
        o["format"] = s.format;
        // Given a time alone, the object still holds a date, as an empty string.
        o["start"] = h.base_time.empty() ? Json() : Json({{"time", h.base_time}, {"date", h.base_date}});
        Json signals = Json::array();
        for (std::size_t i = 0; i < h.channels.size(); ++i) signals.push_back(signal_json(i, h.channels[i], s));
        o["signals"] = std::move(signals);
        // An absent count means the format holds no annotations, which is different from a count
        // of 0; annotators are listed only in the second case.
        o["annotations"] = s.annotations ? Json(*s.annotations) : Json();
        if (s.annotations) o["annotators"] = annotators_json(summarize_annotators(h.annotations, h.annotators));
        if (s.container) {
            const Container& c = *s.container;
            o["records"] = s.records;
            Json zero = Json::array();
            // Bounded by the channel count, not by the length of c.zero, so entries beyond the
            // real channels are not reported.
            for (std::size_t i = 0; i < c.channels.size(); ++i) zero.push_back(c.zero[i]);
            o["compressor"] = {{"lp", c.lp},
                               {"hp", c.hp},
                               {"zero", c.zero_given ? zero : Json()},
                               {"lossless", container_capabilities(c.version).exact_samples}};
        }
        if (s.gap_count > 0) {
            Json gaps = Json::array();
            for (const auto& g : s.gaps)
                gaps.push_back({{"start", g.start}, {"frames", g.frames}, {"signals", g.signals}});
            o["gaps"] = std::move(gaps);
            // The full number of gaps, which can exceed the length of the list above it.
            o["gap_count"] = s.gap_count;
        }
        o["comments"] = h.comments;
        report_record(o);
        return 0;
    }
    // The record's name is left out where it would only repeat the path.
    say("info      " + path + (h.name.empty() || h.name == path ? "" : ": " + h.name));
    say("format    " + s.format);
    // The exact rate is preferred where it is set; otherwise the integer rate is printed.
    say("rate      " + (h.exact_rate > 0 ? shortest_decimal(h.exact_rate) : std::to_string(h.rate)) + " Hz" +
        (h.counter_frequency > 0 ? ", counter " + shortest_decimal(h.counter_frequency) + " Hz" : ""));
    say("frames    " + std::to_string(s.frames) + (s.container ? " in " + count(s.records, "packed record") : ""));
    say("duration  " + seconds_text(static_cast<std::size_t>(s.frames), h.rate) + " s");
    say("start     " + start_text(h));
    if (s.container && !s.container->channels.empty()) { // no compressor for annotations alone
        const Container& c = *s.container;
        // Only the levels of channels the container has are copied, which needs c.zero to hold at
        // least that many entries.
        std::vector<double> zero(c.zero.begin(), c.zero.begin() + static_cast<std::ptrdiff_t>(c.channels.size()));
        // Lossless records were not filtered, so cutoffs and zero levels are printed only for the
        // other kind.
        if (container_capabilities(c.version).exact_samples) {
            say("packed    lossless, not filtered");
        } else {
            say("packed    LP " + shortest_decimal(c.lp) + " Hz, HP " + shortest_decimal(c.hp) + " Hz" +
                (c.zero_given ? ", zero levels " + zero_text(zero) : ""));
        }
    }
    for (std::size_t i = 0; i < h.channels.size(); ++i) say(signal_line(i, h.channels[i]));
    if (h.annotations_only()) say("signals   none (annotations only; the rate is their sample numbers')");
    say("annotations " + (s.annotations ? std::to_string(*s.annotations) : std::string("none (the format holds none)")));
    if (s.annotations) {
        for (const auto& a : summarize_annotators(h.annotations, h.annotators)) say(annotator_line(a));
    }
    if (s.gap_count > 0) {
        // With 120 gaps of which 50 are kept, this prints "120 (the first 50 listed)", so that a
        // short list is not taken for the whole.
        say("gaps      " + std::to_string(s.gap_count) +
            (s.gap_count > s.gaps.size() ? " (the first " + std::to_string(s.gaps.size()) + " listed)" : ""));
        for (const auto& g : s.gaps) {
            say("gap       frame " + std::to_string(g.start) + ", " + count(static_cast<std::size_t>(g.frames), "frame") +
                " (" +
                seconds_text(static_cast<std::size_t>(g.frames), h.rate) + " s): " + g.signals);
        }
    }
    for (const auto& c : h.comments) say("comment   " + c);
    return 0;
}

} // namespace ecgtool
