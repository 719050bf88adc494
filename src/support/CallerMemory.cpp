#include "support/CallerMemory.h"

#include "support/Win32.h"

// The system copies within the own process and reports a bad address as a
// failure, where a plain copy would crash.
void ReadCallerMemory(void* destination, const void* callerSource, size_t size) {
    if (size == 0) return;
    size_t copied = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), callerSource, destination, size, &copied) || copied != size)
        throw CallerFault();
}

void WriteCallerMemory(void* callerDestination, const void* source, size_t size) {
    if (size == 0) return;
    size_t copied = 0;
    if (!WriteProcessMemory(GetCurrentProcess(), callerDestination, source, size, &copied) || copied != size)
        throw CallerFault();
}
