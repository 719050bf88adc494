// The Windows error for an errno of a call on an ordinary file.
#pragma once

#include <winapi/Windows.h>

namespace winapi {

// `path` tells a missing file (2) apart from a missing directory on its way (3).
DWORD FileErrorOf(int error, const char* path = nullptr);

}  // namespace winapi
