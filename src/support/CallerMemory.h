// Copies to and from a caller's buffer that detect a bad address without
// crashing: a fault raises CallerFault, which the operation maps to its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "support/Win32.h"

struct CallerFault : std::exception {
    const char* what() const noexcept override { return "caller buffer fault"; }
};

void ReadCallerMemory(void* destination, const void* callerSource, size_t size);
void WriteCallerMemory(void* callerDestination, const void* source, size_t size);

constexpr uintptr_t CallerPageBytes = 4096;

// The bytes from `address` to the end of its page.
inline size_t BytesToPageEnd(const void* address) {
    return CallerPageBytes - (reinterpret_cast<uintptr_t>(address) & (CallerPageBytes - 1));
}

// The copies of one request from or to its caller's buffers, made together
// by Commit: one call into the system where it takes several regions at once.
// The local sides must stay as they are until then. Commit throws CallerFault
// at the first bad region (the ones before it are copied).
class CallerRegions {
protected:
    void AddRegion(const void* caller, const void* local, size_t size);

    PROCESS_MEMORY_REGION regions_[MAXIMUM_PROCESS_MEMORY_REGIONS] = {};
    DWORD count_ = 0;
};

class CallerReads : public CallerRegions {
public:
    CallerReads& Add(void* destination, const void* callerSource, size_t size) {
        AddRegion(callerSource, destination, size);
        return *this;
    }
    template <class T>
    CallerReads& AddValue(T& destination, const T* callerSource) {
        return Add(&destination, callerSource, sizeof(T));
    }
    // Reads one byte of each page of the buffer, so that a buffer that is not
    // there is found before a request goes out, without copying it.
    CallerReads& AddPageCheck(const void* callerBuffer, size_t size);
    void Commit();

private:
    uint8_t checked_[MAXIMUM_PROCESS_MEMORY_REGIONS] = {};
    DWORD checks_ = 0;
};

class CallerWrites : public CallerRegions {
public:
    CallerWrites& Add(void* callerDestination, const void* source, size_t size) {
        AddRegion(callerDestination, source, size);
        return *this;
    }
    template <class T>
    CallerWrites& AddValue(T* callerDestination, const T& value) {
        return Add(callerDestination, &value, sizeof(T));
    }
    void Commit() const;
};

template <class T>
T ReadCallerValue(const T* callerSource) {
    T value;
    ReadCallerMemory(&value, callerSource, sizeof(T));
    return value;
}

template <class T>
void WriteCallerValue(T* callerDestination, const T& value) {
    WriteCallerMemory(callerDestination, &value, sizeof(T));
}

// Runs `copy`, a copy from or to a caller's buffer; a fault there gives 998.
template <class Copy>
uint32_t NoAccessOnFault(Copy&& copy) {
    try {
        copy();
        return ERROR_SUCCESS;
    } catch (const CallerFault&) {
        return ERROR_NOACCESS;
    }
}

// 87 when any of the pointers an operation needs is nil: tested with the
// operation's own arguments, before anything is sent.
template <class... Pointers>
uint32_t RequirePointers(Pointers... pointers) {
    return ((pointers == nullptr) || ...) ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// 87 for a nil buffer that `size` bytes are to be copied to or from.
inline uint32_t RequireData(const void* pData, uint64_t size) {
    return size != 0 ? RequirePointers(pData) : ERROR_SUCCESS;
}
