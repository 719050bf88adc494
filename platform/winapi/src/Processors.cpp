// The processor the calling thread runs on, and the set of processors it may run on.
#include <sched.h>

#include <climits>

#include "Handles.h"
#include "LastError.h"

using namespace winapi;

namespace {

constexpr int MaskBits = sizeof(DWORD_PTR) * CHAR_BIT;

}  // namespace

DWORD WINAPI GetCurrentProcessorNumber(void) {
    const int processor = sched_getcpu();
    return processor < 0 ? 0 : static_cast<DWORD>(processor);
}

// Only the calling thread's set, named by its pseudo handle, can be changed.
// The previous set, or 0 on failure.
DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE hThread, DWORD_PTR dwThreadAffinityMask) {
    if (hThread != CurrentThreadHandle) return Fail<DWORD_PTR>(ERROR_INVALID_HANDLE, 0);
    cpu_set_t previous;
    if (sched_getaffinity(0, sizeof(previous), &previous) != 0) return Fail<DWORD_PTR>(ERROR_GEN_FAILURE, 0);
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    DWORD_PTR previousMask = 0;
    for (int processor = 0; processor < MaskBits; ++processor) {
        const DWORD_PTR bit = DWORD_PTR{1} << processor;
        if (CPU_ISSET(processor, &previous)) previousMask |= bit;
        if (dwThreadAffinityMask & bit) CPU_SET(processor, &wanted);
    }
    // A set with no processor the thread may use is refused, as Windows refuses one outside the process's.
    if (dwThreadAffinityMask == 0 || sched_setaffinity(0, sizeof(wanted), &wanted) != 0)
        return Fail<DWORD_PTR>(ERROR_INVALID_PARAMETER, 0);
    return previousMask;
}
