// annotations: a recording's annotations listed as WFDB's rdann lists them
// (time, sample number, mnemonic, subtype, chan, num, auxiliary text), as
// comma-separated values or as JSON objects.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/commands.hpp"
#include "commands/frame_of.hpp"
#include "commands/json_lines.hpp"
#include "records/base/error.hpp"
#include "records/base/standard_streams.hpp"
#include "records/formats/format_table.hpp"

namespace ecgtool {

namespace {

// rdann's time: "M:SS.mmm", "H:MM:SS.mmm" from an hour on, to the nearest
// millisecond, right-aligned in 12 columns.
std::string rdann_time(long long sample, double rate) {
    // The time is rounded once, to whole milliseconds, before it is split, so a carry reaches the
    // seconds and minutes: 59.9996 s becomes 60000 ms and prints as 1:00.000, not 0:60.000. At 360
    // Hz, sample 100 is 277.8 ms and prints as 0:00.278.
    const auto ms = static_cast<long long>(std::llround(static_cast<double>(sample) * 1000.0 / rate));
    const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    char buf[64];
    if (h > 0) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld", h, m, s, f);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", m, s, f);
    }
    char out[80];
    // The width pads but does not cut, so a longer time pushes the later columns to the right.
    std::snprintf(out, sizeof out, "%12s", buf);
    return out;
}

std::string rdann_line(const Annotation& a, long long sample, double rate) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "  %7lld %5s %4d %4d %4d", sample, annotation_mnemonic(a.code).c_str(), a.subtype,
                  a.chan, a.num);
    std::string line = rdann_time(sample, rate) + buf;
    if (!a.text.empty()) line += "\t" + a.text;
    return line + "\n";
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    // A quote inside the field is doubled: a"b is written as "a""b".
    for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string shown_name(const std::string& name) { return name.empty() ? "(unnamed)" : name; }

} // namespace

// Walks the annotations once per annotator, so the listing is grouped by annotator and keeps the
// recording's order within each group. JSON objects are reported one at a time, while CSV and
// plain lines collect in out and are written in pieces.
int run_annotations(const AnnotationsJob& job) {
    const InputSummary s = input_summary(job.input);
    const Recording& h = s.header;
    if (!s.annotations) throw Error(job.input.path + ": " + s.format + " holds no annotations");
    const double rate = frames_per_second(h);
    // A heading line is needed just where several annotators are listed together; with one chosen
    // by name, or one in all, there is nothing to tell apart.
    const bool headings = job.annotator.empty() && h.annotators.size() > 1;
    std::string out;
    if (job.csv) out += "annotator,time,sample,symbol,subtype,chan,num,aux,duration\n";
    if (!job.annotator.empty() &&
        std::find(h.annotators.begin(), h.annotators.end(), job.annotator) == h.annotators.end()) {
        throw Error(job.input.path + ": no annotator '" + job.annotator + "'" +
                    (h.annotators.empty() ? " (the annotations name none: leave out -a)" : ""));
    }
    // The samples [first, end) asked for.
    const long long first = frame_of(job.from, rate, "from");
    // The value -1 stands for no upper limit, which is why the loop tests end >= 0 before
    // comparing. A limit of 0 is a real one and selects nothing.
    const long long end = job.to.empty() ? -1 : frame_of(job.to, rate, "to");
    // Without names (EDF+), one unnamed annotator.
    const std::size_t groups = std::max<std::size_t>(h.annotators.size(), 1);
    for (std::size_t index = 0; index < groups; ++index) {
        const std::string name = annotator_name(h.annotators, index);
        if (!job.annotator.empty() && name != job.annotator) continue;
        if (headings && !job.csv && !json_report()) out += "annotator " + shown_name(name) + "\n";
        for (const Annotation& a : h.annotations) {
            if (a.annotator != index) continue;
            const long long sample = annotation_sample(a, rate);
            // The range is tested on the same sample number that is printed, with the start
            // included and the end left out: from 360 to 720 lists samples 360 to 719.
            if (sample < first || (end >= 0 && sample >= end)) continue;
            if (json_report()) {
                Json o = report_object("annotation");
                o["annotator"] = name;
                o["time"] = a.onset;
                o["sample"] = sample;
                o["symbol"] = annotation_mnemonic(a.code);
                o["subtype"] = a.subtype;
                o["chan"] = a.chan;
                o["num"] = a.num;
                o["aux"] = a.text;
                // A negative duration means that the annotation has none: null here, an empty last
                // field in the CSV.
                o["duration"] = a.duration >= 0 ? Json(a.duration) : Json();
                report_record(o);
            } else if (job.csv) {
                char t[40];
                std::snprintf(t, sizeof t, "%.6f", a.onset);
                out += csv_field(name) + "," + t + "," + std::to_string(sample) + "," +
                       csv_field(annotation_mnemonic(a.code)) + "," + std::to_string(a.subtype) + "," +
                       std::to_string(a.chan) + "," + std::to_string(a.num) + "," + csv_field(a.text) + ",";
                if (a.duration >= 0) {
                    // The time in t has already been copied into out, so the buffer can be used
                    // again for the duration.
                    std::snprintf(t, sizeof t, "%.6f", a.duration);
                    out += t;
                }
                out += "\n";
            } else {
                out += rdann_line(a, sample, rate);
            }
            // Text is passed on whenever it exceeds 1 MiB, which keeps memory bounded for long
            // recordings; the comma expression empties the buffer under the same condition. What
            // remains is written after the loops.
            if (out.size() > (1u << 20)) write_stdout(out), out.clear();
        }
    }
    write_stdout(out);
    return 0;
}

} // namespace ecgtool
