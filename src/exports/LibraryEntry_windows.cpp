// The entry of TARQEN.dll. Attach does no work under the loader lock: binding
// WinUSB and the device scan run once in EnsureLibraryStarted, which every
// exported operation calls first.
#include "core/DeviceTable.h"
#include "support/Thread.h"
#include "support/Win32.h"

// A worker alive at detach means the process ended it or ends under it
// (FreeLibrary cannot unload a module a worker holds): its fields stay. A
// process that exits (a non-nil `reserved`) gets its handles back from the
// system; only an unload closes the slots' connections.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && !reserved && !AnyWorkerAlive()) FinalizeCoreExports();
    return TRUE;
}
