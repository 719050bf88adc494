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
