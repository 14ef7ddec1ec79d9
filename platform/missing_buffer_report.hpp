// The report of a missing ring buffer that streaming filtering shows: a
// modal message box on Windows, one line on standard error elsewhere.
#pragma once

namespace ecgdsp {

constexpr const char* kReportText = "Saved exception";
constexpr const char* kReportCaption = "Error";

// What is shown: on Windows the arguments of the message box (the calling
// thread's active window as owner, a single OK button, no icon, modal to the
// thread's windows); elsewhere owner is null and style 0.
struct ReportBox {
    void* owner;
    const char* text;
    const char* caption;
    unsigned style;
};

// Shows the report and returns when it has been dismissed.
void report_saved_exception();

// Test seam: while a hook is set, the report goes to it instead of the
// screen or the console. Pass null to restore the platform's report.
using ReportHook = void (*)(const ReportBox& box);
void set_report_hook(ReportHook hook);

} // namespace ecgdsp
