// The report of a missing ring buffer: a modal message box on Windows, one
// line on standard error elsewhere.
#pragma once

namespace ecgdsp {

constexpr const char* kReportText = "Saved exception";
constexpr const char* kReportCaption = "Error";

// Shows the report and returns when it has been dismissed.
void report_saved_exception();

// Test seam: while a hook is set, the report goes to it instead of the
// screen or the console. Pass null to restore the platform's report.
using ReportHook = void (*)(const char* caption, const char* text);
void set_report_hook(ReportHook hook);

} // namespace ecgdsp
