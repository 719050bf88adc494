// CPU time the whole process has used, for figures per byte or per second.
#pragma once

#include <time.h>

#include <cstdint>

namespace bench {

inline uint64_t ProcessCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace bench
