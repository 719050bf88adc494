// The in/out size of a read operation, copied from and to the caller: a bad
// address gives 998, as a fault in the transfer's own copies does.
#pragma once

#include <cstdint>

#include "support/CallerMemory.h"
#include "support/Win32.h"

inline uint32_t ReadCallerSize(const uint32_t* pDataSize, uint32_t& DataSize) {
    return NoAccessOnFault([&] { DataSize = ReadCallerValue(pDataSize); });
}

inline uint32_t WriteCallerSize(uint32_t* pDataSize, uint32_t DataSize) {
    return NoAccessOnFault([&] { WriteCallerValue(pDataSize, DataSize); });
}
