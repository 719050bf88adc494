// Copies within the own process that report a bad address instead of
// crashing (OwnMemoryCopy.h does the copy).
#include "Handles.h"
#include "LastError.h"
#include "OwnMemoryCopy.h"

using namespace winapi;

namespace {

BOOL CopyInProcess(HANDLE process, void* destination, const void* source, size_t size, size_t* copied) {
    if (copied) *copied = 0;
    if (process != CurrentProcessHandle) return Fail(ERROR_INVALID_HANDLE);
    const size_t done = CopyOwnMemory(destination, source, size);
    if (copied) *copied = done;
    return done == size ? TRUE : Fail(ERROR_NOACCESS);
}

// In order, stopping at the first region that faults. `read` copies from
// each region's lpBaseAddress to its lpBuffer, else the other way.
BOOL CopyRegions(bool read, HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    if (process != CurrentProcessHandle) return Fail(ERROR_INVALID_HANDLE);
    if (count > MAXIMUM_PROCESS_MEMORY_REGIONS || (count != 0 && !regions)) return Fail(ERROR_INVALID_PARAMETER);
    for (DWORD i = 0; i < count; ++i) {
        const PROCESS_MEMORY_REGION& region = regions[i];
        void* destination = read ? region.lpBuffer : region.lpBaseAddress;
        const void* source = read ? region.lpBaseAddress : region.lpBuffer;
        if (CopyOwnMemory(destination, source, region.nSize) != region.nSize) return Fail(ERROR_NOACCESS);
    }
    return TRUE;
}

}  // namespace

HANDLE WINAPI GetCurrentProcess(void) { return CurrentProcessHandle; }

BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, size_t nSize,
                              size_t* lpNumberOfBytesRead) {
    return CopyInProcess(hProcess, lpBuffer, lpBaseAddress, nSize, lpNumberOfBytesRead);
}

BOOL WINAPI WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer, size_t nSize,
                               size_t* lpNumberOfBytesWritten) {
    return CopyInProcess(hProcess, lpBaseAddress, lpBuffer, nSize, lpNumberOfBytesWritten);
}

BOOL WINAPI ReadProcessMemoryRegions(HANDLE hProcess, const PROCESS_MEMORY_REGION* lpRegions, DWORD nCount) {
    return CopyRegions(true, hProcess, lpRegions, nCount);
}

BOOL WINAPI WriteProcessMemoryRegions(HANDLE hProcess, const PROCESS_MEMORY_REGION* lpRegions, DWORD nCount) {
    return CopyRegions(false, hProcess, lpRegions, nCount);
}
