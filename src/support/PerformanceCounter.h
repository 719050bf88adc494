// The performance counter's ticks, for time limits that sleeps must not stretch.
#pragma once

#include <cstdint>

#include "support/Win32.h"

inline int64_t PerformanceCounter() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}
