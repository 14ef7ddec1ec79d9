/*
 * Turns the results of a command into its report, either as lines of text or as fields of a JSON
 * object. Small formatters make phrases that the larger ones join, and say() prints a line only
 * when no JSON report is asked for. For a round trip, report_round_trip draws both forms from the
 * same figures: ratio_line and container_text word them, while add_ratio_json and add_quality_json
 * store them. No state is kept here; the choice of form is read from json_report().
 */
#include "commands/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/json_lines.hpp"
#include "records/base/standard_streams.hpp"
#include "records/base/text_parse.hpp"
#include "records/formats/container_versions.hpp"
#include "records/formats/wfdb.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

void say(const std::string& line) {
    if (!json_report()) write_report_line(line);
}

Json record_json(const std::string& input, const Recording& rec, std::size_t frames,
                 const std::vector<std::string>& outputs) {
    Json o = report_object("record");
    o["input"] = input.empty() ? Json() : Json(input);
    o["record"] = rec.name;
    o["outputs"] = outputs;
    o["frames"] = frames;
    Json leads = Json::array();
    for (const auto& ch : rec.channels) leads.push_back(ch.name);
    o["leads"] = std::move(leads);
    o["rate"] = rec.rate;
    // A rate of 0 gives a duration of 0 instead of a division by zero.
    o["duration"] = rec.rate > 0 ? static_cast<double>(frames) / rec.rate : 0.0;
    return o;
}

std::string fixed(double v, int digits) {
    if (std::isnan(v)) return "n/a";
    // snprintf cuts a longer number to 63 characters, so the buffer cannot overflow.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string count(std::size_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string seconds_text(std::size_t frames, int rate) {
    // The three decimals guarantee a point in the text, so stripping zeros stops there and cannot
    // eat into whole seconds: 2500 frames at 250 give "10.000", then "10.", then "10".
    std::string s = fixed(static_cast<double>(frames) / rate, 3);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string lead_names(const Recording& rec) {
    std::string out;
    for (const auto& ch : rec.channels) out += (out.empty() ? "" : ", ") + ch.name;
    return out;
}

std::string zero_text(const std::vector<double>& z) {
    std::string out;
    for (double v : z) out += (out.empty() ? "" : ",") + format_number(v);
    return out;
}

std::string filter_text(const FilterParams& p) {
    // The FIR length describes the low-pass, so both appear or vanish together; likewise the
    // high-pass and the zero levels follow the baseline flag.
    const bool low_pass = p.lp > 0;
    std::string out = low_pass ? "LP " + format_number(p.lp) + " Hz" : std::string("no low-pass");
    if (p.baseline) out += ", HP " + format_number(p.hp) + " Hz";
    if (low_pass) out += ", FIR " + format_number(p.length) + " s";
    return out + ", " + (p.baseline ? "zero levels " + zero_text(p.zero) : std::string("no baseline stage"));
}

Json filter_json(const FilterParams& p) {
    Json o;
    o["lp"] = p.lp;
    o["hp"] = p.hp;
    o["length"] = p.lp > 0 ? Json(p.length) : Json();
    o["baseline"] = p.baseline;
    o["zero"] = p.baseline ? Json(p.zero) : Json();
    return o;
}

std::string stream_text(const StreamParams& p) {
    const FilterParams& f = p.filter;
    std::string out = "SetUpFilters (LP " + format_number(f.lp) + " Hz, HP " + format_number(f.hp) + " Hz, FIR " +
                      format_number(f.length) + " s, zero levels " + zero_text(f.zero) + ", mode " +
                      std::to_string(p.mode) + "), SetData in blocks of " + count(static_cast<std::size_t>(p.block), "frame");
    // With a nonzero mode the do_lp and do_hp switches are not reported; they are worded only for
    // mode 0.
    if (p.mode != 0) return out + ", full filtering (mode nonzero)";
    return out + ", low-pass " + (p.do_lp ? "on" : "off") + ", baseline " + (p.do_hp ? "on" : "off");
}

std::string compressor_text(const PackParams& p, int channels) {
    // Only the first `channels` zero levels are listed, so `channels` must not exceed the size of
    // p.zero.
    const std::vector<double> z(p.zero.begin(), p.zero.begin() + channels);
    return (p.lp > 0 ? "LP " + format_number(p.lp) + " Hz" : std::string("no low-pass")) + ", HP " +
           format_number(p.hp) + " Hz, zero levels " + zero_text(z);
}

std::string records_text(const std::vector<std::uint32_t>& lengths, int rate, double seconds) {
    // A single record is described by its real length, not by the nominal `seconds`, since it may
    // be shorter than asked.
    if (lengths.size() == 1) return "1 record of " + seconds_text(lengths[0], rate) + " s";
    std::string out = count(lengths.size(), "record") + " of " + format_number(seconds) + " s";
    // Only the last length is compared with the first. Lengths 2500, 2500 and 1250 at 250 Hz with
    // 10 s records give "3 records of 10 s, the last 5 s".
    if (!lengths.empty() && lengths.back() != lengths.front()) {
        out += ", the last " + seconds_text(lengths.back(), rate) + " s";
    }
    return out;
}

namespace {

std::string quality_line(const std::string& name, const ErrorSums& s, const std::string& err) {
    char line[160];
    // The widths line up with the heading that quality_lines pushes: 10 characters of name, then
    // two right-aligned columns of 8. A longer name shifts its row, and a row over 159 characters
    // is cut.
    std::snprintf(line, sizeof line, "%-10s %8s %8s   %s", name.c_str(), fixed(s.prd(), 3).c_str(),
                  fixed(s.prdn(), 3).c_str(), err.c_str());
    return line;
}

} // namespace

// Walks the leads once, even when no rows are wanted, because the overall line needs the largest
// error in microvolts. Leads can differ in gain, so that maximum is taken after conversion and not
// from raw units. rec.channels must hold an entry for each of t.lead_errors, in the same order.
std::vector<std::string> quality_lines(const Recording& rec, const RoundTrip& t, bool per_lead) {
    std::vector<std::string> out;
    bool all_calibrated = true;
    double max_uv = 0;
    if (per_lead) out.push_back("lead          PRD %   PRDN %   max error");
    for (std::size_t c = 0; c < t.lead_errors.size(); ++c) {
        const ErrorSums& s = t.lead_errors[c];
        const ChannelInfo& ch = rec.channels[c];
        std::string err = std::to_string(s.max_err) + " units";
        if (ch.calibrated()) {
            // Units divided by gain give physical units, which are then scaled to microvolts: 4
            // units at 200 units/mV are 0.02 mV, or 20 uV.
            const double uv = s.max_err / ch.gain * ch.microvolts_per_unit();
            max_uv = std::max(max_uv, uv);
            err = fixed(uv, 1) + " uV";
        } else {
            all_calibrated = false;
        }
        if (per_lead) out.push_back(quality_line(ch.name, s, err));
    }
    // One uncalibrated lead is enough to make the overall error fall back to ADC units, as a
    // maximum over the other leads alone would mislead.
    out.push_back(quality_line("overall", t.all,
                               all_calibrated ? fixed(max_uv, 1) + " uV" : std::to_string(t.all.max_err) + " units"));
    return out;
}

std::string container_text(const CompressionFigures& z) {
    const ContainerVersion& form = container_capabilities(z.container_version);
    std::string out = std::to_string(z.file_bytes) + " bytes (container version " +
                      std::to_string(z.container_version) +
                      (form.coded_records ? ", zstd level " + std::to_string(z.level) : std::string()) +
                      (form.exact_samples ? ", exact samples" : "") + "): ";
    const std::string leads = count(static_cast<std::size_t>(z.real_leads), "real lead");
    if (z.wide_bytes > 0) { // values wider than 16 bits, kept at their width
        out += fixed(z.against_wide(), 2) + ":1 against the " + leads + " at their widths (" +
               std::to_string(z.wide_bytes) + " bytes at 16, 24 or 32 bits a value), " + fixed(z.against_real(), 2) +
               ":1 against them at 16 bits";
    } else {
        out += fixed(z.against_real(), 2) + ":1 against the " + leads + " at 16 bits";
    }
    if (z.input_bytes > 0) {
        out += ", " + fixed(z.against_input(), 2) + ":1 against the input's " + std::to_string(z.input_bytes) + " bytes";
    }
    // The comparison with the 8-channel records is left out for a form that holds exact samples.
    if (form.exact_samples) return out;
    return out + ", " + fixed(z.against_eight(), 2) + ":1 against " + std::to_string(kRecordChannels) + " channels";
}

std::string ratio_line(const RoundTrip& t) {
    const CompressionFigures& z = t.sizes;
    // An exact round trip reports the container alone, without the packing ratio of the 8-channel
    // records.
    if (t.exact) return "container file " + container_text(z);
    return "compression ratio " + fixed(z.packing(), 2) + ":1 (" + std::to_string(z.eight_bytes) + " bytes of " +
           std::to_string(kRecordChannels) + "-channel records -> " + std::to_string(z.packed_bytes) +
           " packed); container file " + container_text(z);
}

namespace {

void put_quality(Json& o, const ErrorSums& s, double max_uv) {
    o["prd"] = s.prd();
    o["prdn"] = s.prdn();
    o["max_error"] = s.max_err;
    // A negative max_uv is the callers' mark for "not calibrated" and becomes null.
    o["max_error_uv"] = max_uv >= 0 ? Json(max_uv) : Json();
}

} // namespace

void add_quality_json(Json& o, const Recording& rec, const std::vector<ErrorSums>& leads, const ErrorSums& all) {
    Json per_lead = Json::array();
    double max_uv = 0;
    for (std::size_t c = 0; c < leads.size(); ++c) {
        const ChannelInfo& ch = rec.channels[c];
        const double uv = ch.calibrated() ? leads[c].max_err / ch.gain * ch.microvolts_per_unit() : -1.0;
        // Once negative, max_uv stays negative: leads at 20 uV, uncalibrated and 30 uV end at -1,
        // so the overall field is null although two leads have figures.
        max_uv = uv < 0 || max_uv < 0 ? -1.0 : std::max(max_uv, uv);
        Json l;
        l["lead"] = ch.name;
        put_quality(l, leads[c], uv);
        per_lead.push_back(std::move(l));
    }
    put_quality(o, all, max_uv);
    o["lead_quality"] = std::move(per_lead);
}

void add_ratio_json(Json& o, const CompressionFigures& z) {
    o["bytes_in"] = z.real_bytes;
    o["bytes_out"] = z.file_bytes;
    o["ratio"] = z.against_real();
    if (z.wide_bytes > 0) { // the leads at their widths, where some are wider than 16 bits
        o["width_bytes"] = z.wide_bytes;
        o["width_ratio"] = z.against_wide();
    }
    o["record_bytes"] = z.eight_bytes;
    o["packed_bytes"] = z.packed_bytes;
    o["packed_ratio"] = z.packing();
    o["input_bytes"] = z.input_bytes > 0 ? Json(z.input_bytes) : Json();
    o["input_ratio"] = z.input_bytes > 0 ? Json(z.against_input()) : Json();
    o["eight_ratio"] = z.against_eight();
    o["container_version"] = z.container_version;
    // The level is given only for container versions whose records are coded; for others it would
    // describe nothing.
    o["level"] = container_capabilities(z.container_version).coded_records ? Json(z.level) : Json();
}

// Takes o by value, so the fields added here do not reach the caller's object. The text lines go
// out first and the finished record last.
void report_round_trip(Json o, const Recording& rec, const RoundTrip& t, const std::string& plot_line) {
    say(ratio_line(t));
    if (!plot_line.empty()) say(plot_line);
    o["records"] = t.lengths.size();
    add_ratio_json(o, t.sizes);
    add_quality_json(o, rec, t.lead_errors, t.all);
    report_record(o);
}

} // namespace ecgtool
