/*
 * Sends one fixed report to a process-wide hook or the platform.
 */
#include "filter/report.hpp"

namespace ecgdsp {

namespace {
// Null, the initial state, selects the platform's report.
ReportHook g_hook = nullptr;
}

void set_report_hook(ReportHook hook) { g_hook = hook; }

void report_saved_exception() {
    if (g_hook)
        g_hook(kReportCaption, kReportText);
    else
        show_platform_report(kReportCaption, kReportText);
}

} // namespace ecgdsp
