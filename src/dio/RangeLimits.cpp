// The range-limit block of the QMR group in the device EEPROM, written or
// marked invalid; any device accepts the request.
#include <cstdint>

#include "core/CoreExports.h"
#include "core/Eeprom.h"
#include "core/ExtendedFeature.h"
#include "dio/SpiQmr.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

uint32_t DAC_QMR_SetRangeLimits(uint32_t DeviceIndex, const void* pLimits) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pLimits)) return result;
        // The caller's bytes come first: a bad (or nil) pLimits gives 998 and nothing is written.
        RangeLimitsBlock block{RangeLimitsValid, {}};
        if (uint32_t result =
                NoAccessOnFault([&] { ReadCallerMemory(block.Limits.data(), pLimits, block.Limits.size()); }))
            return result;
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        return WriteEEPROM(DeviceIndex, RangeLimitsEEPROMAddress, sizeof block, &block);
    });
}

uint32_t DAC_QMR_ClearRangeLimits(uint32_t DeviceIndex) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        // Only the Valid byte is written; the limits stay as they were.
        const uint8_t cleared = RangeLimitsCleared;
        return WriteEEPROM(DeviceIndex, RangeLimitsEEPROMAddress, sizeof cleared, &cleared);
    });
}
