// Loads TARQEN.dll as a Windows application does: every exported name and
// ordinal resolves to its entry, the operations answer with no device
// attached, and the version resource carries the product's strings.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ExportTable.h"

namespace {

// Loads the library, runs three groups of checks on it and turns the result into an exit code.
// Each check goes through Check, which prints a message and counts the failure here, so one run
// reports several problems. The exports are compared with ExportTable first, then two operations
// are called by name, then the version strings are read from the library's file. The version check
// also reads this counter and stops early if it is not 0.
int Failures = 0;

void Check(bool condition, const std::string& what) {
    if (condition) return;
    std::printf("FAILED: %s\n", what.c_str());
    ++Failures;
}

// Checks both directions: names with the same entry must share one address, and different entries
// must have different ones.
void CheckExports(HMODULE library) {
    std::map<std::string, FARPROC> entryAddress;
    for (const TExportName& name : ExportTable) {
        const FARPROC byName = GetProcAddress(library, name.Name);
        // Names marked as not exported must be absent, and they take no part in the address
        // checks.
        if (!name.Exported) {
            Check(byName == nullptr, std::string(name.Name) + " resolves but is not built");
            continue;
        }
        Check(byName != nullptr, std::string(name.Name) + " does not resolve");
        Check(GetProcAddress(library, MAKEINTRESOURCEA(name.Ordinal)) == byName,
              std::string(name.Name) + " is not at ordinal " + std::to_string(name.Ordinal));
        // emplace keeps the address of the first name seen for an entry, and each later name is
        // compared with it. If names A and B both list entry E, B must resolve to the address
        // stored for A.
        auto [entry, inserted] = entryAddress.emplace(name.Entry, byName);
        Check(entry->second == byName, std::string(name.Name) + " is not at the address of " + name.Entry);
    }
    // The map turned round, from address to entry. A failed insertion means that another entry
    // already owns the address, and the message names both.
    std::map<FARPROC, std::string> owners;
    for (const auto& [entry, address] : entryAddress) {
        const auto [owner, inserted] = owners.emplace(address, entry);
        Check(inserted, entry + " shares its address with " + owner->second);
    }
}

// An export as its function type, through the type that converts to every other.
template <class Function>
Function* Resolve(HMODULE library, const char* name) {
    // A name that does not resolve stays null through both casts, so callers must test the result
    // before they call it.
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

void CheckOperationsWithNoDevice(HMODULE library) {
    auto getDevices = Resolve<uint32_t()>(library, "GetDevices");
    auto resolve = Resolve<uint32_t(uint32_t)>(library, "ResolveDeviceIndex");
    if (!getDevices || !resolve) return;
    Check(getDevices() == 0, "GetDevices() is not 0 with no device");
    // Cleared first, so that the ERROR_FILE_NOT_FOUND checked below has to come from the call.
    SetLastError(0);
    Check(resolve(0xFFFFFFFEu) == 0xFFFFFFFFu, "ResolveDeviceIndex(first device) is not the no-device index");
    Check(GetLastError() == ERROR_FILE_NOT_FOUND, "ResolveDeviceIndex left last error " +
                                                      std::to_string(GetLastError()) + ", not 2");
}

std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* key) {
    // The block name is a language and a code page in hex: 0409 is US English and 04B0 is 1200,
    // Unicode.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    LPVOID value = nullptr;
    UINT length = 0;
    // A missing key gives an empty string, which then fails the comparison with the expected text.
    // The value points into info, so it is copied into the returned string.
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"";
    return static_cast<const wchar_t*>(value);
}

void CheckVersionResource(HMODULE library) {
    wchar_t path[MAX_PATH];
    Check(GetModuleFileNameW(library, path, MAX_PATH) != 0, "no module file name");
    DWORD ignored = 0;
    // A size of 0 means there is no version resource; the vector is then empty and the && below
    // skips the read.
    std::vector<BYTE> info(GetFileVersionInfoSizeW(path, &ignored));
    Check(!info.empty() && GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()),
          "no version resource");
    // The counter includes failures from the earlier groups, so the strings are compared only if
    // everything before has passed.
    if (Failures) return;
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"FileDescription", L"TARQEN Driver Interface"}, {L"InternalName", L"TARQEN"},
        {L"ProductName", L"TARQEN"}, {L"FileVersion", TARQEN_VERSION_TEXT}, {L"ProductVersion", TARQEN_VERSION_TEXT}};
    for (const auto& [key, value] : expected) {
        const std::wstring given = VersionString(info, key);
        Check(given == value, "version string " + std::string(key, key + wcslen(key)) + " is '" +
                                  std::string(given.begin(), given.end()) + "'");
    }
}

}  // namespace

int main() {
    // Without the library there is nothing to check, so this failure ends the run at once with
    // exit code 1.
    HMODULE library = LoadLibraryW(L"TARQEN.dll");
    if (!library) {
        std::printf("FAILED: LoadLibrary(TARQEN.dll): error %lu\n", GetLastError());
        return 1;
    }
    CheckExports(library);
    CheckOperationsWithNoDevice(library);
    CheckVersionResource(library);
    FreeLibrary(library);
    if (Failures) return 1;
    std::printf("OK\n");
    return 0;
}
