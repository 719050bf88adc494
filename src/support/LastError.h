// The result of a failed platform call.
#pragma once

#include <cstdint>

#include "support/Win32.h"

// The thread's last error, or 31 when the failed call left none.
inline uint32_t LastErrorOrGenFailure() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}
