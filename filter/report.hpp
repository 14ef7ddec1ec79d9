// The report of a missing ring buffer that streaming filtering shows: a
// modal message box on Windows, one line on standard error elsewhere. The
// showing itself is the platform's (platform/report_*.cpp).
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

// The platform's way of showing a report; returns when it has been dismissed.
void show_platform_report(const char* caption, const char* text);

} // namespace ecgdsp
