// The diagnostic filters for Python: the setting from keyword arguments,
// whole records (filter_record's preset mode), the streaming form
// (StreamFilter's), the standards' check and the presets.
#pragma once

#include <optional>

#include "arguments.hpp"
#include "ecgdsp/diagnostic_filters.hpp"

namespace ecgdsp::python {

// The setting that preset, notch, harmonics and zero_phase choose (with the
// band of lp and hp, or hp 0 without baseline, where preset is None);
// nothing when preset and notch are None and zero_phase is false.
// ValueError for an unknown preset or a setting that cannot run at rate.
std::optional<DiagnosticSetting> diagnostic_setting(const py::object& preset, const py::object& notch,
                                                    const py::object& harmonics, bool zero_phase, double lp, double hp,
                                                    bool baseline, double fir_seconds, int rate);

// filter_record with the diagnostic filters: result holds the samples and
// is filtered in place.
void diagnostic_filter_in_place(SampleArray& result, int rate, const DiagnosticSetting& s,
                                const std::vector<double>& zero);

void register_diagnostic_filters(py::module_& m);

} // namespace ecgdsp::python
