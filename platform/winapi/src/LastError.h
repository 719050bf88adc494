// Reporting failures through the calling thread's last-error value.
#pragma once

#include <cstdint>

#include <winapi/Windows.h>

namespace winapi {

// Sets the last error and returns `result`, for `return Fail(ERROR_X);`.
template <class Result = BOOL>
Result Fail(DWORD error, Result result = FALSE) {
    SetLastError(error);
    return result;
}

// A failure reported by the simulated bus. Its error 0 means a failure that
// sets no error: the last error keeps whatever the thread had before.
inline BOOL FailFromDevice(uint32_t error) {
    if (error != 0) SetLastError(error);
    return FALSE;
}

}  // namespace winapi
