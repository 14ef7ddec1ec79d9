/*
 * Sends the missing-buffer report to the hook while one is set, otherwise to the platform's
 * function with identical texts.
 */
#include "platform/report.hpp"

namespace ecgdsp {

void show_platform_report(const char* caption, const char* text);  // per platform

namespace {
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
