// Load and unload notifications of ecgdsp.dll. Nothing runs at load: static
// state is zero-initialised by the run-time start-up, so the filter bank
// starts empty. Process detach releases the filter bank. The floating-point
// control word of the host is left as it is.
#include <windows.h>

#include "filter/filter_bank.hpp"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_DETACH) ecgdsp::release_filter_bank(ecgdsp::process_bank);
    return TRUE;
}
