#include "platform/missing_buffer_report.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace ecgdsp {

namespace {

ReportHook g_hook = nullptr;

#ifdef _WIN32
// As an application object's message box would show it.
ReportBox platform_box() {
    return {GetActiveWindow(), kReportText, kReportCaption, MB_OK | MB_TASKMODAL};
}
void show(const ReportBox& box) {
    MessageBoxA(static_cast<HWND>(box.owner), box.text, box.caption, box.style);
}
#else
// No application object to show a box with: one line on standard error
// ("Error: Saved exception").
ReportBox platform_box() { return {nullptr, kReportText, kReportCaption, 0}; }
void show(const ReportBox& box) {
    std::fprintf(stderr, "%s: %s\n", box.caption, box.text);
    std::fflush(stderr);
}
#endif

} // namespace

void set_report_hook(ReportHook hook) { g_hook = hook; }

void report_saved_exception() {
    const ReportBox box = platform_box();
    if (g_hook)
        g_hook(box);
    else
        show(box);
}

} // namespace ecgdsp
