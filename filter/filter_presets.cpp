// The named settings and the checks and texts of a diagnostic setting.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "dsp/boxcar_highpass.hpp"
#include "dsp/moving_sum_notch.hpp"
#include "ecgdsp/diagnostic_filters.hpp"

namespace ecgdsp {

namespace {

// Turns a preset name into a filter setting, judges a setting against a sampling rate and writes
// it as a short text. preset_setting searches the static table and copies the cut-offs without
// knowing the rate, so its result still has to go through setting_problem. That function returns
// the first problem it meets as text, or an empty string when it meets none. The number formatter
// here serves both the problem texts and prefilter_text.
std::string hz(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", v);
    return t;
}

} // namespace

const std::vector<FilterPreset>& filter_presets() {
    static const std::vector<FilterPreset> table = {
        {"diagnostic", 0.05, 150, false, "diagnostic 12-lead recording (adults)"},
        {"monitoring", 0.5, 40, true, "bedside monitoring"},
        {"st", 0.05, 40, true, "ST-segment monitoring"},
        {"surgery", 1, 20, true, "electrosurgery in the room"},
    };
    return table;
}

DiagnosticSetting preset_setting(const std::string& name, int mains_hz) {
    for (const FilterPreset& p : filter_presets()) {
        if (name != p.name) continue;
        DiagnosticSetting s;
        s.hp_hz = p.hp_hz;
        s.lp_hz = p.lp_hz;
        // The mains frequency is copied as given; a value such as 55 is refused only later, by
        // setting_problem.
        s.notch_hz = p.notch ? mains_hz : 0;
        return s;
    }
    std::string names;
    for (const FilterPreset& p : filter_presets())
        names += std::string(names.empty() ? "" : ", ") + p.name;
    throw std::invalid_argument("unknown preset \"" + name + "\" (presets: " + names + ")");
}

std::string setting_problem(const DiagnosticSetting& s, int rate) {
    if (rate <= 0) return "the rate must be above 0";
    const double half = rate / 2.0;
    // The range checks are written as negated conditions so that a NaN, which compares false with
    // everything, is refused as well.
    if (!(s.hp_hz >= 0 && s.hp_hz < half))
        return "high-pass cut-off " + hz(s.hp_hz) + " Hz must lie in 0 .. half the rate";
    if (!(s.lp_hz >= 0 && s.lp_hz < half))
        return "low-pass edge " + hz(s.lp_hz) + " Hz must lie in 0 .. half the rate";
    if (s.hp_hz > 0 && s.lp_hz > 0 && !(s.hp_hz < s.lp_hz))
        return "high-pass cut-off must lie below the low-pass edge";
    if (s.notch_hz != 0 && s.notch_hz != 50 && s.notch_hz != 60)
        return "notch must be 0, 50 or 60 Hz";
    // The notch must end 2 Hz below half the rate: 60 Hz needs 62 < rate / 2, so a rate above 124
    // Hz, which is the 2 * 60 + 4 of the message.
    if (s.notch_hz != 0 && !(s.notch_hz + 2 < half))
        return "notch " + hz(s.notch_hz) + " Hz needs a rate above " + hz(2 * s.notch_hz + 4) +
               " Hz";
    if (s.harmonics < 1 || s.harmonics > 10) return "harmonics must lie in 1 .. 10";
    // The linear-phase notch's exact sums grow with the cube of its length.
    if (s.notch_hz != 0 && !s.zero_phase && moving_sum_notch_design(s.notch_hz, 1, rate).length == 0)
        return "the linear-phase notch needs a rate of at most " + std::to_string(kMaxLinearNotchRate) +
               " Hz (zero phase has no such limit)";
    if (s.lp_hz > 0 && !(s.lp_seconds > 0 && s.lp_seconds * rate <= 100000))
        return "low-pass length must be above 0 and at most 100000 taps";
    if (s.hp_hz > 0) {
        // The linear-phase high-pass's moving averages must fit their sums.
        const double approx = 0.5 * rate / s.hp_hz;
        // For 0.05 Hz at 500 Hz the estimate is 0.5 * 500 / 0.05 = 5000 samples; it grows as the
        // cut-off falls.
        if (approx > kMaxBoxcarLength)
            return "high-pass cut-off " + hz(s.hp_hz) + " Hz is too low for " +
                   std::to_string(rate) + " Hz";
    }
    return "";
}

std::string prefilter_text(const DiagnosticSetting& s) {
    std::string t;
    auto add = [&t](const std::string& part) { t += (t.empty() ? "" : " ") + part; };
    if (s.hp_hz > 0) add("HP:" + hz(s.hp_hz) + "Hz");
    if (s.lp_hz > 0) add("LP:" + hz(s.lp_hz) + "Hz");
    if (s.notch_hz > 0) add("N:" + hz(s.notch_hz) + "Hz");
    return t;
}

} // namespace ecgdsp
