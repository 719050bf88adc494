// The one place that differs by operating system: the Win32 API the library
// is written against comes from the real Windows headers or from our own
// Linux platform layer.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <setupapi.h>
#include <winusb.h>
#define TARQEN_WIDE(text) L##text
// Our Linux platform copies several regions in one system call; Windows
// takes one region a call, so there they are copied one by one.
#define MAXIMUM_PROCESS_MEMORY_REGIONS 32
struct PROCESS_MEMORY_REGION {
    LPVOID lpBaseAddress;
    LPVOID lpBuffer;
    SIZE_T nSize;
};
template <class CopyOne>
inline BOOL CopyEachRegion(const PROCESS_MEMORY_REGION* regions, DWORD count, CopyOne copyOne) {
    for (DWORD i = 0; i < count; ++i) {
        SIZE_T copied = 0;
        if (!copyOne(regions[i], copied) || copied != regions[i].nSize) return FALSE;
    }
    return TRUE;
}
inline BOOL ReadProcessMemoryRegions(HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    return CopyEachRegion(regions, count, [&](const PROCESS_MEMORY_REGION& region, SIZE_T& copied) {
        return ReadProcessMemory(process, region.lpBaseAddress, region.lpBuffer, region.nSize, &copied);
    });
}
inline BOOL WriteProcessMemoryRegions(HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    return CopyEachRegion(regions, count, [&](const PROCESS_MEMORY_REGION& region, SIZE_T& copied) {
        return WriteProcessMemory(process, region.lpBaseAddress, region.lpBuffer, region.nSize, &copied);
    });
}
#else
#include <winapi/Windows.h>
#define TARQEN_WIDE(text) u##text
#endif
