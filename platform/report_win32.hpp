// The Windows form of the missing-buffer report: a modal message box.
#pragma once

#include <windows.h>

namespace ecgdsp {

// A single OK button, no icon; modal to the calling thread's windows. The
// call returns when the box has been dismissed.
constexpr UINT kReportBoxStyle = MB_OK | MB_TASKMODAL;

// The box function, MessageBoxA unless replaced. Tests put a function of
// their own here to see the box's arguments without showing it.
using MessageBoxFn = int(WINAPI*)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
void set_message_box_function(MessageBoxFn fn);

} // namespace ecgdsp
