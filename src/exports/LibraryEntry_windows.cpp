// The entry of TARQEN.dll. Attach does no work under the loader lock: binding
// WinUSB and the device scan run once in EnsureLibraryStarted, which every
// exported operation calls first.
#include "core/DeviceTable.h"
#include "support/Win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) FinalizeCoreExports();
    return TRUE;
}
