#include "commands/report.hpp"

#include <cmath>
#include <cstdio>

#include "base/text_parse.hpp"
#include "formats/wfdb.hpp"
#include "model/leads.hpp"

namespace ecgtool {

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

std::string fixed(double v, int digits) {
    if (std::isnan(v)) return "n/a";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string count(std::size_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string seconds_text(std::size_t frames, int rate) {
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
    const bool low_pass = p.lp > 0;
    std::string out = low_pass ? "LP " + format_number(p.lp) + " Hz" : std::string("no low-pass");
    if (p.baseline) out += ", HP " + format_number(p.hp) + " Hz";
    if (low_pass) out += ", FIR " + format_number(p.length) + " s";
    return out + ", " + (p.baseline ? "zero levels " + zero_text(p.zero) : std::string("no baseline stage"));
}

std::string stream_text(const StreamParams& p) {
    const FilterParams& f = p.filter;
    std::string out = "SetUpFilters (LP " + format_number(f.lp) + " Hz, HP " + format_number(f.hp) + " Hz, FIR " +
                      format_number(f.length) + " s, zero levels " + zero_text(f.zero) + ", mode " +
                      std::to_string(p.mode) + "), SetData in blocks of " + count(static_cast<std::size_t>(p.block), "frame");
    if (p.mode != 0) return out + ", full filtering (mode nonzero)";
    return out + ", low-pass " + (p.do_lp ? "on" : "off") + ", baseline " + (p.do_hp ? "on" : "off");
}

std::string compressor_text(const PackParams& p, int channels) {
    const std::vector<double> z(p.zero.begin(), p.zero.begin() + channels);
    return (p.lp > 0 ? "LP " + format_number(p.lp) + " Hz" : std::string("no low-pass")) + ", HP " +
           format_number(p.hp) + " Hz, zero levels " + zero_text(z);
}

std::string records_text(const std::vector<std::uint32_t>& lengths, int rate, double seconds) {
    if (lengths.size() == 1) return "1 record of " + seconds_text(lengths[0], rate) + " s";
    std::string out = count(lengths.size(), "record") + " of " + format_number(seconds) + " s";
    if (!lengths.empty() && lengths.back() != lengths.front()) {
        out += ", the last " + seconds_text(lengths.back(), rate) + " s";
    }
    return out;
}

namespace {

std::string quality_line(const std::string& name, const ErrorSums& s, const std::string& err) {
    char line[160];
    std::snprintf(line, sizeof line, "%-10s %8s %8s   %s", name.c_str(), fixed(s.prd(), 3).c_str(),
                  fixed(s.prdn(), 3).c_str(), err.c_str());
    return line;
}

} // namespace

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
            const double uv = s.max_err / ch.gain * ch.microvolts_per_unit();
            max_uv = std::max(max_uv, uv);
            err = fixed(uv, 1) + " uV";
        } else {
            all_calibrated = false;
        }
        if (per_lead) out.push_back(quality_line(ch.name, s, err));
    }
    out.push_back(quality_line("overall", t.all,
                               all_calibrated ? fixed(max_uv, 1) + " uV" : std::to_string(t.all.max_err) + " units"));
    return out;
}

std::string container_text(const CompressionFigures& z) {
    std::string out = std::to_string(z.file_bytes) + " bytes (container version " + std::to_string(z.container_version) +
                      (z.container_version >= 3 ? ", zstd level " + std::to_string(z.level) : std::string()) + "): " +
                      fixed(z.against_real(), 2) + ":1 against the " +
                      count(static_cast<std::size_t>(z.real_leads), "real lead") + " at 16 bits";
    if (z.input_bytes > 0) {
        out += ", " + fixed(z.against_input(), 2) + ":1 against the input's " + std::to_string(z.input_bytes) + " bytes";
    }
    return out + ", " + fixed(z.against_eight(), 2) + ":1 against " + std::to_string(kRecordChannels) + " channels";
}

std::string ratio_line(const RoundTrip& t) {
    const CompressionFigures& z = t.sizes;
    return "compression ratio " + fixed(z.packing(), 2) + ":1 (" + std::to_string(z.eight_bytes) + " bytes of " +
           std::to_string(kRecordChannels) + "-channel records -> " + std::to_string(z.packed_bytes) +
           " packed); container file " + container_text(z);
}

} // namespace ecgtool
