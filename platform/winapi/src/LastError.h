// Reporting failures through the calling thread's last-error value.
#pragma once

#include <winapi/Windows.h>

namespace winapi {

// Sets the last error and returns `result`, for `return Fail(ERROR_X);`.
template <class Result = BOOL>
Result Fail(DWORD error, Result result = FALSE) {
    SetLastError(error);
    return result;
}

}  // namespace winapi
