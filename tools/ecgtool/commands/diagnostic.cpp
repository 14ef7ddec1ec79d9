/*
 * Turns the diagnostic part of a filter request into one ecgdsp setting and describes that setting
 * as report text or JSON. In the setting, 0 as a cut-off or notch means that filter is off. Both
 * descriptions read the finished setting and take only the preset's name from the request, so they
 * report what is in force rather than what was typed.
 */
#include "commands/diagnostic.hpp"

#include <stdexcept>

#include "commands/report.hpp"
#include "records/base/error.hpp"
#include "records/base/text_parse.hpp"

namespace ecgtool {

std::optional<ecgdsp::DiagnosticSetting> diagnostic_setting(const FilterRequest& r, int rate, bool check) {
    const DiagnosticRequest& d = r.diagnostic;
    if (!d.chosen) return std::nullopt;
    ecgdsp::DiagnosticSetting s;
    if (!d.preset.empty()) {
        try {
            // A missing notch or an explicit 0 passes 50 here. An explicit 0 is put back after the
            // try, so notch 0 keeps the preset but turns its notch off.
            s = ecgdsp::preset_setting(d.preset, d.notch && *d.notch != 0 ? *d.notch : 50);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--preset: ") + e.what());
        }
        // Without a notch in the request, the one the preset chose stays.
        if (d.notch) s.notch_hz = *d.notch;
    } else {
        s.hp_hz = r.hp;
        s.lp_hz = r.lp;
        s.notch_hz = d.notch.value_or(0);
    }
    // Holds for presets too: a request without baseline removal clears the high-pass whichever
    // branch set it.
    if (!r.baseline) s.hp_hz = 0;
    s.harmonics = d.harmonics;
    s.zero_phase = d.zero_phase;
    // The FIR length comes from the request even when a preset is named.
    s.lp_seconds = r.length;
    // With check off the setting is returned even if it cannot run at this rate.
    const std::string problem = check ? ecgdsp::setting_problem(s, rate) : "";
    if (!problem.empty()) throw UsageError("the diagnostic filters at " + std::to_string(rate) + " Hz: " + problem);
    return s;
}

std::string diagnostic_text(const FilterRequest& r, const ecgdsp::DiagnosticSetting& s, int rate, bool streaming) {
    std::string t = r.diagnostic.preset.empty() ? "diagnostic filters" : "preset " + r.diagnostic.preset;
    t += ": " + (s.hp_hz > 0 ? "HP " + format_number(s.hp_hz) + " Hz" : std::string("no high-pass"));
    t += ", " + (s.lp_hz > 0 ? "LP " + format_number(s.lp_hz) + " Hz (FIR " + format_number(s.lp_seconds) + " s)"
                             : std::string("no low-pass"));
    t += ", " + (s.notch_hz > 0 ? "notch " + std::to_string(s.notch_hz) + " Hz" +
                                      (s.harmonics > 1 ? " and harmonics to x" + std::to_string(s.harmonics) : "")
                                : std::string("no notch"));
    if (streaming) {
        // A delay of 600 frames at 500 Hz reads as 1.2 s. The streaming text does not look at
        // zero_phase.
        const int d = ecgdsp::streaming_delay(s, rate);
        return t + ", linear phase, delay " + std::to_string(d) + " frames (" +
               format_number(static_cast<double>(d) / rate) + " s)";
    }
    return t + (s.zero_phase ? ", zero phase (forward and backward)" : ", linear phase (delay taken out)");
}

Json diagnostic_json(const FilterRequest& r, const ecgdsp::DiagnosticSetting& s, int rate, bool streaming) {
    Json o;
    o["preset"] = r.diagnostic.preset.empty() ? Json() : Json(r.diagnostic.preset);
    o["hp"] = s.hp_hz > 0 ? Json(s.hp_hz) : Json();
    o["lp"] = s.lp_hz > 0 ? Json(s.lp_hz) : Json();
    o["length"] = s.lp_hz > 0 ? Json(s.lp_seconds) : Json();
    o["notch"] = s.notch_hz > 0 ? Json(s.notch_hz) : Json();
    o["harmonics"] = s.harmonics;
    o["zero_phase"] = s.zero_phase;
    if (streaming) o["delay_frames"] = ecgdsp::streaming_delay(s, rate);
    return o;
}

} // namespace ecgtool
