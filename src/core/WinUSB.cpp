/*
 * Looks up the WinUSB functions by name and fills the table through which the other code calls
 * them. BindWinUSB gathers the addresses in a local table and publishes it, then the flag, only
 * once every lookup has succeeded, so a partly filled table never reaches a caller.
 */
#include "core/WinUSB.h"

bool WinUSBAvailable = false;
TWinUSBFunctions WinUSB;

namespace {

// Looks up one function; false when the module lacks it.
template <class Function>
bool Bind(HMODULE module, const char* name, Function& function) {
    // The target type is deduced from the table field, so each address gets the signature declared
    // for it.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

}  // namespace

void BindWinUSB() {
    WinUSBAvailable = false;
    WinUSB = {};
    // From the system directory only, so a copy planted beside the application is never loaded.
    HMODULE module = LoadLibraryExW(TARQEN_WIDE("WinUSB.dll"), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr || module == INVALID_HANDLE_VALUE) return;
    TWinUSBFunctions found;
    const bool complete = Bind(module, "WinUsb_Initialize", found.Initialize) &&
                          Bind(module, "WinUsb_Free", found.Free) &&
                          Bind(module, "WinUsb_ControlTransfer", found.ControlTransfer) &&
                          Bind(module, "WinUsb_GetDescriptor", found.GetDescriptor) &&
                          Bind(module, "WinUsb_QueryInterfaceSettings", found.QueryInterfaceSettings) &&
                          Bind(module, "WinUsb_QueryPipe", found.QueryPipe) &&
                          Bind(module, "WinUsb_WritePipe", found.WritePipe) &&
                          Bind(module, "WinUsb_ReadPipe", found.ReadPipe);
    // The table stays all null and the flag false, as reset above.
    if (!complete) return;
    // The module is not freed, as these pointers hold only while it stays loaded.
    WinUSB = found;
    WinUSBAvailable = true;
}
