#include "support/CallerMemory.h"

#include <stdexcept>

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

void CallerRegions::AddRegion(const void* caller, const void* local, size_t size) {
    if (size == 0) return;
    if (count_ == MAXIMUM_PROCESS_MEMORY_REGIONS) throw std::logic_error("too many caller regions in one request");
    regions_[count_++] = {const_cast<void*>(caller), const_cast<void*>(local), size};
}

CallerReads& CallerReads::AddPageCheck(const void* callerBuffer, size_t size) {
    const auto first = reinterpret_cast<uintptr_t>(callerBuffer);
    for (uintptr_t page = first; page < first + size; page = (page & ~(CallerPageBytes - 1)) + CallerPageBytes) {
        if (checks_ == MAXIMUM_PROCESS_MEMORY_REGIONS) throw std::logic_error("too many pages to check");
        Add(&checked_[checks_++], reinterpret_cast<const void*>(page), 1);
    }
    return *this;
}

void CallerReads::Commit() {
    if (count_ != 0 && !ReadProcessMemoryRegions(GetCurrentProcess(), regions_, count_)) throw CallerFault();
}

void CallerWrites::Commit() const {
    if (count_ != 0 && !WriteProcessMemoryRegions(GetCurrentProcess(), regions_, count_)) throw CallerFault();
}
