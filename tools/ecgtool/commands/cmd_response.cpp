// response: a filter setting measured against the ECG standards' tests.
#include <cstdio>
#include <stdexcept>

#include "commands/commands.hpp"
#include "commands/diagnostic.hpp"
#include "commands/plots.hpp"
#include "commands/report.hpp"
#include "ecgdsp/response_check.hpp"
#include "plot/response_plot.hpp"
#include "records/base/error.hpp"
#include "records/base/limits.hpp"

namespace ecgtool {

namespace {

// Turns the command's options into what the check measures. Diagnostic settings are tried first
// and return early, so the checks below concern the library's own filters only.
ecgdsp::ResponseSubject subject_of(const ResponseJob& job) {
    ecgdsp::ResponseSubject s;
    using Kind = ecgdsp::ResponseSubject::Kind;
    // A band beyond half the rate is measured as such (and fails); the
    // check refuses what it cannot run.
    if (const std::optional<ecgdsp::DiagnosticSetting> d = diagnostic_setting(job.filter, job.rate, false)) {
        // A zero-phase filter needs the end of the record before it can run backward, which a
        // stream does not have yet.
        if (d->zero_phase && job.stream) throw UsageError("--zero-phase runs a record backward: not with --stream");
        s.kind = job.stream ? Kind::kDiagnosticStream : Kind::kDiagnosticRecord;
        s.setting = *d;
        s.preset = job.filter.diagnostic.preset;
        return s;
    }
    if (!job.filter.baseline)
        throw UsageError("the library's filters are measured with their baseline stage (no --no-hp)");
    s.kind = job.stream ? Kind::kLibraryStream : Kind::kLibraryRecord;
    s.lp = job.filter.lp;
    s.hp = job.filter.hp;
    s.fir_seconds = job.filter.length;
    // Each call gives a description of the problem, or an empty text when the value is acceptable
    // at this rate. With both wrong, --lp is the one reported.
    const std::string lp = limits::lp_problem(s.lp, job.rate), fir = limits::fir_problem(s.fir_seconds, job.rate);
    if (!lp.empty()) throw UsageError("--lp " + limits::shown(s.lp) + ": " + lp);
    if (!fir.empty()) throw UsageError("--length " + limits::shown(s.fir_seconds) + ": " + fir);
    return s;
}

std::string row(const ecgdsp::ResponseCheck& c) {
    char line[256];
    // Percent, dB and uV values get one decimal, other units three: 0.0512 mV is shown as "0.051
    // mV".
    const std::string value = (c.unit == "%" || c.unit == "dB" ? fixed(c.value, 1)
                               : c.unit == "uV"                ? fixed(c.value, 1)
                                                               : fixed(c.value, 3)) +
                              " " + c.unit;
    // The widths must match those of the heading in run_response. They are minimums, so a longer
    // text pushes the later columns right, and snprintf cuts the whole at 255 characters.
    std::snprintf(line, sizeof line, "  %-58s %14s  %-24s %-16s %s", c.test.c_str(), value.c_str(),
                  c.limit.empty() ? "-" : c.limit.c_str(), c.source.empty() ? "-" : c.source.c_str(),
                  ecgdsp::verdict_name(c.verdict));
    return line;
}

// The traces carry no rate of their own, so each one is given the report's.
ResponsePlot plot_of(const ecgdsp::ResponseReport& r) {
    ResponsePlot p;
    p.title = r.subject;
    p.curve = r.curve;
    for (const ecgdsp::ResponseTrace& t : r.traces)
        p.traces.push_back({t.name, static_cast<double>(r.rate), t.start_s, t.input_mv, t.output_mv});
    return p;
}

} // namespace

// Measures first, then writes the plot, then reports. A filter that fails its checks therefore
// still gets its plot and its full table; only the exit status differs.
int run_response(const ResponseJob& job) {
    const ecgdsp::ResponseSubject subject = subject_of(job);
    ecgdsp::ResponseReport r;
    // A setting the check refuses with invalid_argument is reported as a usage error, like those
    // subject_of finds itself.
    try {
        // The last argument is true only when a plot is wanted.
        r = library_step("response", [&] { return ecgdsp::check_response(subject, job.rate, !job.plot.empty()); });
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    OutputSet outputs;
    if (!job.plot.empty()) outputs.add(job.plot).write(render_response_svg(plot_of(r)));
    outputs.commit();

    int failed = 0;
    // Adds 1 for each kFail; checks with another verdict, such as those that carry no limit, do
    // not fail the command by themselves.
    for (const ecgdsp::ResponseCheck& c : r.checks) failed += c.verdict == ecgdsp::Verdict::kFail;
    say("response  " + r.subject);
    if (r.delay_frames > 0)
        say("delay     " + std::to_string(r.delay_frames) + " frames (" + fixed(double(r.delay_frames) / r.rate, 3) +
            " s), taken out for the measurement");
    char head[256];
    // The same column widths as in row, so that headings stand over their values.
    std::snprintf(head, sizeof head, "  %-58s %14s  %-24s %-16s %s", "test", "measured", "limit", "source", "verdict");
    say(head);
    for (const ecgdsp::ResponseCheck& c : r.checks) say(row(c));
    say(failed == 0 ? "verdict   PASS: every requirement is met"
                    : "verdict   FAIL: " + count(static_cast<std::size_t>(failed), "requirement") + " not met");
    if (!job.plot.empty()) say("plot      " + job.plot);

    Json o = report_object("record");
    o["subject"] = r.subject;
    o["rate"] = r.rate;
    o["delay_frames"] = r.delay_frames;
    // The shape of this object depends on the kind: the library's filters give lp, hp and length,
    // the diagnostic ones whatever diagnostic_json describes. The stream flag passed there is
    // taken from the subject's kind.
    o["filter"] = subject.kind == ecgdsp::ResponseSubject::Kind::kLibraryRecord ||
                          subject.kind == ecgdsp::ResponseSubject::Kind::kLibraryStream
                      ? Json{{"lp", subject.lp}, {"hp", subject.hp}, {"length", subject.fir_seconds}}
                      : diagnostic_json(job.filter, subject.setting, job.rate,
                                        subject.kind == ecgdsp::ResponseSubject::Kind::kDiagnosticStream);
    // A missing limit or source becomes an empty Json value here, where the text table shows "-".
    Json checks = Json::array();
    for (const ecgdsp::ResponseCheck& c : r.checks)
        checks.push_back({{"test", c.test},
                          {"value", c.value},
                          {"unit", c.unit},
                          {"limit", c.limit.empty() ? Json() : Json(c.limit)},
                          {"source", c.source.empty() ? Json() : Json(c.source)},
                          {"verdict", ecgdsp::verdict_name(c.verdict)}});
    o["checks"] = checks;
    o["passes"] = r.passes();
    o["outputs"] = outputs.targets();
    report_record(o);
    // A requirement not met is a failed check, not a success.
    return failed == 0 ? 0 : 1;
}

} // namespace ecgtool
