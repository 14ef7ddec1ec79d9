// The missing-buffer report on Windows: a modal message box owned by the
// calling thread's active window (none when the host has no window), as an
// application object's message box would show it.
#include "platform/report_win32.hpp"

#include "filter/report.hpp"

namespace ecgdsp {

namespace {
MessageBoxFn g_message_box = MessageBoxA;
}

void set_message_box_function(MessageBoxFn fn) { g_message_box = fn ? fn : MessageBoxA; }

void show_platform_report(const char* caption, const char* text) {
    g_message_box(GetActiveWindow(), text, caption, kReportBoxStyle);
}

} // namespace ecgdsp
