/*
 * Builds a diagnostic filter setting from Python's keyword arguments, runs it over sample arrays
 * and measures settings against the standards' tests. diagnostic_setting() is the common entry: it
 * returns nothing when the arguments ask for the library's own filters, and otherwise a setting
 * that setting_problem() has accepted. response() uses it to choose what check_response() measures
 * and turns the report into a dict. The filtering and the measuring run without the GIL, so all
 * Python objects are read before and built after.
 */
#include "diagnostic_filters.hpp"

#include <stdexcept>

#include "ecgdsp/response_check.hpp"

namespace ecgdsp::python {

std::optional<DiagnosticSetting> diagnostic_setting(const py::object& preset, const py::object& notch,
                                                    const py::object& harmonics, bool zero_phase, double lp, double hp,
                                                    bool baseline, double fir_seconds, int rate) {
    if (preset.is_none() && notch.is_none() && !zero_phase) return std::nullopt;
    // -1 stands for a notch that was not given, which differs from 0, an explicit off.
    const int mains = notch.is_none() ? -1 : static_cast<int>(whole(notch, "notch", 0, 60));
    DiagnosticSetting s;
    if (!preset.is_none()) {
        if (!py::isinstance<py::str>(preset)) type_error("preset must be a str, not " + type_name(preset));
        try {
            // The preset needs a mains frequency, and 50 stands in when notch is None or 0. With
            // notch=0 the setting is thus made for 50 and the override below then sets notch_hz to
            // 0; with None the preset's own notch stays.
            s = preset_setting(preset.cast<std::string>(), mains > 0 ? mains : 50);
        } catch (const std::invalid_argument& e) {
            value_error(e.what());
        }
        if (mains >= 0) s.notch_hz = mains;
    } else {
        s.hp_hz = hp;
        s.lp_hz = lp;
        s.notch_hz = mains > 0 ? mains : 0;
    }
    // Applies to a preset as well: without the baseline stage its high-pass is dropped too.
    if (!baseline) s.hp_hz = 0;
    s.harmonics = static_cast<int>(whole(harmonics, "harmonics", 1, 10));
    s.zero_phase = zero_phase;
    s.lp_seconds = fir_seconds;
    // Runs last because it judges the finished setting, with the overrides in it, against the
    // rate.
    const std::string problem = setting_problem(s, rate);
    if (!problem.empty()) value_error(problem);
    return s;
}

// Overwrites the samples, so result must be writable and must not be the caller's input unless
// that may change. zero is passed on without its length; zero_levels() makes one level per
// channel.
void diagnostic_filter_in_place(SampleArray& result, int rate, const DiagnosticSetting& s,
                                const std::vector<double>& zero) {
    const auto frames = static_cast<std::size_t>(result.shape(0));
    const int ch = static_cast<int>(result.shape(1));
    short* ecg = result.mutable_data();
    // The shape and the data pointer are taken before this line, while the GIL is still held. From
    // here to the end of the function no Python object may be touched.
    py::gil_scoped_release released;
    filter_record(ecg, frames, ch, rate, s, zero.data());
}

namespace {

py::dict response(const py::object& preset, const py::object& notch, const py::object& harmonics, bool zero_phase,
                  bool stream, const py::object& fs, const py::object& lp, const py::object& hp, const py::object& fir,
                  bool curve) {
    const int rate_ = rate(fs, "fs");
    ResponseSubject s;
    const double lp_ = number(lp, "lp"), hp_ = number(hp, "hp"), seconds = number(fir, "fir_seconds");
    // The same condition under which diagnostic_setting() returns nothing. The two must stay
    // alike, because the other branch dereferences its result untested.
    if (preset.is_none() && notch.is_none() && !zero_phase) {
        s.kind = stream ? ResponseSubject::Kind::kLibraryStream : ResponseSubject::Kind::kLibraryRecord;
        s.lp = lp_;
        s.hp = hp_;
        s.fir_seconds = seconds;
    } else {
        if (zero_phase && stream) value_error("zero_phase runs a record backward: not with stream");
        s.kind = stream ? ResponseSubject::Kind::kDiagnosticStream : ResponseSubject::Kind::kDiagnosticRecord;
        // The check measures a band beyond half the rate as such.
        const int check_rate = rate_ < 1000 ? 1000 : rate_;
        // Only this validation uses the raised rate: at fs=250 the setting is checked against
        // 1000, while check_response() below still gets 250.
        s.setting = *diagnostic_setting(preset, notch, harmonics, zero_phase, lp_, hp_, true, seconds, check_rate);
        if (!preset.is_none()) s.preset = preset.cast<std::string>();
    }
    ResponseReport r;
    try {
        // The release ends with the try block, also when an exception leaves it, so the handler
        // and the dict building below hold the GIL again.
        py::gil_scoped_release released;
        r = check_response(s, rate_, curve);
    } catch (const std::invalid_argument& e) {
        value_error(e.what());
    }
    py::list checks;
    for (const ResponseCheck& c : r.checks) {
        py::dict d;
        d["test"] = c.test;
        d["value"] = c.value;
        d["unit"] = c.unit;
        // An empty limit or source becomes None, so Python code can test for a missing one.
        d["limit"] = c.limit.empty() ? py::object(py::none()) : py::object(py::str(c.limit));
        d["source"] = c.source.empty() ? py::object(py::none()) : py::object(py::str(c.source));
        d["verdict"] = verdict_name(c.verdict);
        checks.append(d);
    }
    py::dict out;
    out["subject"] = r.subject;
    out["rate"] = r.rate;
    out["delay_frames"] = r.delay_frames;
    out["checks"] = checks;
    out["passes"] = r.passes();
    py::list points;
    for (const auto& [f, g] : r.curve) points.append(py::make_tuple(f, g));
    out["curve"] = points;
    return out;
}

} // namespace

void register_diagnostic_filters(py::module_& m) {
    // The arguments declared as plain objects are judged by the converters in arguments.cpp, while
    // pybind11 itself converts the bool ones. The defaults are repeated by hand in the docstring,
    // so a change has to be made in both.
    m.def(
        "check_response", &response, py::arg("preset") = py::none(), py::arg("notch") = py::none(),
        py::arg("harmonics") = 1, py::arg("zero_phase") = false, py::arg("stream") = false, py::arg("fs") = 500,
        py::arg("lp") = 40.0, py::arg("hp") = 0.5, py::arg("fir_seconds") = 0.2, py::arg("curve") = false,
        R"(check_response(preset=None, notch=None, harmonics=1, zero_phase=False, stream=False, fs=500, lp=40.0, hp=0.5, fir_seconds=0.2, curve=False)
--

A filter setting measured against the ECG standards' tests, as ``ecgtool
response`` measures it: the filter itself run on test signals at ``fs``.

With ``preset``, ``notch`` or ``zero_phase`` the diagnostic filters (the
band of ``lp`` and ``hp`` where no preset is named; ``stream``: their
linear-phase streaming form); otherwise the library's own (FIdAll's, or
with ``stream`` SetUpFilters and SetData's). Returns ``subject``, ``rate``,
``delay_frames``, ``checks`` (each ``test``, ``value``, ``unit``,
``limit``, ``source``, ``verdict``: "PASS", "FAIL" or "info"),
``passes`` and, with ``curve``, ``curve`` as (Hz, gain) pairs.
)");
    // Each call builds new dicts, so a caller may alter them without touching the presets.
    m.def(
        "filter_presets",
        [] {
            py::list out;
            for (const FilterPreset& p : filter_presets()) {
                py::dict d;
                d["name"] = p.name;
                d["hp"] = p.hp_hz;
                d["lp"] = p.lp_hz;
                d["notch"] = p.notch;
                d["use"] = p.use;
                out.append(d);
            }
            return out;
        },
        "filter_presets()\n--\n\nThe named settings: name, hp and lp (Hz), notch (on or off), use.\n");
}

} // namespace ecgdsp::python
