// The diagnostic filters as the commands choose and describe them.
#pragma once

#include <optional>
#include <string>

#include "commands/json_lines.hpp"
#include "commands/requests.hpp"
#include "ecgdsp/diagnostic_filters.hpp"

namespace ecgtool {

// The setting that --preset, --notch, --harmonics and --zero-phase choose
// (with the band of --lp and --hp where no preset is named), checked
// against the rate; nothing when none of them is given. UsageError for an
// unknown preset or (when check is set) a setting that cannot run at rate.
std::optional<ecgdsp::DiagnosticSetting> diagnostic_setting(const FilterRequest& r, int rate, bool check = true);

// "preset monitoring: HP 0.5 Hz, LP 40 Hz, notch 50 Hz, linear phase
// (delay 1.2 s)"; the delay only for the streaming form.
std::string diagnostic_text(const FilterRequest& r, const ecgdsp::DiagnosticSetting& s, int rate, bool streaming);
// "preset", "hp", "lp", "notch" (null when off), "harmonics",
// "zero_phase", "delay_frames" (streaming form only).
Json diagnostic_json(const FilterRequest& r, const ecgdsp::DiagnosticSetting& s, int rate, bool streaming);

} // namespace ecgtool
