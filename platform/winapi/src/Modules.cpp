// Run-time binding. The only module is "WinUSB.dll", loadable while the
// simulated bus has the WinUSB stack; it exports the eight WinUsb_ functions.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <usbsim/SimBus.h>
#include <winapi/TestHooks.h>

#include "Handles.h"
#include "LastError.h"

using namespace winapi;

namespace {

class Module : public Object {
public:
    static constexpr Kind ThisKind = Kind::Module;
    Module() : Object(ThisKind) {}
};

// A function pointer of any type as FARPROC, through the type that converts to every other.
template <class Function>
FARPROC AsFarProc(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct Export {
    const char* name;
    FARPROC address;
};

// The size has to equal the number of entries: a spare slot would hold a null name, which the
// strcmp in GetProcAddress cannot take.
const std::array<Export, 8> WinUsbExports = {{
    {"WinUsb_Initialize", AsFarProc(WinUsb_Initialize)},
    {"WinUsb_Free", AsFarProc(WinUsb_Free)},
    {"WinUsb_ControlTransfer", AsFarProc(WinUsb_ControlTransfer)},
    {"WinUsb_GetDescriptor", AsFarProc(WinUsb_GetDescriptor)},
    {"WinUsb_QueryInterfaceSettings", AsFarProc(WinUsb_QueryInterfaceSettings)},
    {"WinUsb_QueryPipe", AsFarProc(WinUsb_QueryPipe)},
    {"WinUsb_WritePipe", AsFarProc(WinUsb_WritePipe)},
    {"WinUsb_ReadPipe", AsFarProc(WinUsb_ReadPipe)},
}};

// The loaded module: one handle while loaded, counted like Windows' load count.
struct LoadState {
    std::mutex mutex;
    HMODULE handle = nullptr;
    unsigned loadCount = 0;
    // Names that GetProcAddress reports as not found. They are kept when the module is unloaded,
    // and std::less<> lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> hiddenExports;
};

LoadState& State() {
    static LoadState* state = new LoadState;  // never destroyed: a loaded module stays till the process ends
    return *state;
}

// Compares the whole name, ignoring case for ASCII letters only. "WinUSB.DLL" matches; "winusb" (6
// characters against 10) and a name with a directory in front do not.
bool IsWinUsbName(LPCWSTR name) {
    constexpr std::string_view winUsb = "winusb.dll";
    std::u16string_view given(name);
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return std::equal(given.begin(), given.end(), winUsb.begin(), winUsb.end(),
                      [&](char16_t a, char b) { return lower(a) == static_cast<char16_t>(b); });
}

}  // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName) return Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
    // The bus is asked on each load of the right name, so once the WinUSB stack is gone a further
    // load fails even while an earlier handle is still valid.
    if (!IsWinUsbName(lpLibFileName) || !usbsim::SimBus::Instance().WinUSBPresent())
        return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
    LoadState& state = State();
    std::lock_guard lock(state.mutex);
    // Only the first load enters an object; later ones share its handle. Two loads give one handle
    // with a count of 2, and the second FreeLibrary removes it. A load after that gets a new
    // handle value.
    if (state.loadCount++ == 0) state.handle = InsertObject(std::make_shared<Module>());
    return state.handle;
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    if (hFile || (dwFlags != 0 && dwFlags != LOAD_LIBRARY_SEARCH_SYSTEM32))
        return Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
    return LoadLibraryW(lpLibFileName);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // The lookup goes through the handle table, so it fails once the last FreeLibrary has removed
    // the module.
    if (!FindObjectAs<Module>(hModule)) return Fail<FARPROC>(ERROR_MOD_NOT_FOUND, nullptr);
    // Values below 0x10000 are ordinals, which this module does not export.
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
    LoadState& state = State();
    {
        // The lock covers just the hidden names; the export table is constant and is searched
        // without it.
        std::lock_guard lock(state.mutex);
        if (state.hiddenExports.count(std::string_view(lpProcName)) != 0)
            return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
    }
    for (const Export& entry : WinUsbExports)
        if (std::strcmp(entry.name, lpProcName) == 0) return entry.address;
    return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    LoadState& state = State();
    std::lock_guard lock(state.mutex);
    // The count is tested first because the stored handle is null while nothing is loaded: a null
    // argument would match it and wrap the unsigned count below zero.
    if (state.loadCount == 0 || hLibModule != state.handle) return Fail(ERROR_MOD_NOT_FOUND);
    if (--state.loadCount == 0) {
        RemoveObject(state.handle, {Kind::Module});
        state.handle = nullptr;
    }
    return TRUE;
}

// Affects later GetProcAddress calls only; an address already handed out keeps working. Hiding a
// name twice or showing one that is not hidden changes nothing.
void WinapiHideProcAddress(const char* name, bool hidden) {
    LoadState& state = State();
    std::lock_guard lock(state.mutex);
    if (hidden)
        state.hiddenExports.insert(name);
    else
        state.hiddenExports.erase(std::string(name));
}
