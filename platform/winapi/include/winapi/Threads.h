// Threads and the module reference a thread holds on the code it runs.
#pragma once

#include <winapi/Windows.h>

#define STILL_ACTIVE 259u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

extern "C" {

// The handle is signalled once the thread has ended and released its module.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, size_t dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
DWORD WINAPI ResumeThread(HANDLE hThread);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// Only GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: takes a reference on the
// shared object that holds the address.
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// Called last in a routine that CreateThread started, with a module from
// GetModuleHandleExW. Unlike Windows it returns: the routine must return at
// once, and the thread then releases the module after the routine's code has
// stopped running and ends with dwExitCode.
void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode);

}  // extern "C"
