// The sync timing of the QMR group: a rate on a 3000 Hz base and three
// durations in thirds, each returned to the caller as the device will run it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/CoreExports.h"
#include "core/ExtendedFeature.h"
#include "dio/SpiQmr.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

// The prologue plus the test for sync timing (1349 without it).
uint32_t OpenSyncDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bSetCustomClocks ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

// Nearest integer, halves to even (the default rounding mode), lowered to
// SyncMaxCount; there is no lower limit. Adding 0.0 makes a count of -0 the
// integer 0, so a small negative duration is written back as +0.0.
double RoundedCount(double value) { return std::min(std::nearbyint(value), SyncMaxCount) + 0.0; }

// 0 turns sync off; otherwise 1 to 255. The rate is not NaN.
uint16_t SyncDivisor(double rateHz) {
    if (rateHz < SyncOffBelowHz) return 0;
    if (rateHz >= SyncBaseHz) return 1;
    return static_cast<uint16_t>(RoundedCount(SyncBaseHz / rateHz));
}

// The low 8 bits of an integral count, as its two's complement carries them.
uint16_t LowByte(double count) {
    double low = std::fmod(count, 256.0);
    if (low < 0) low += 256.0;
    return static_cast<uint16_t>(low);
}

uint32_t SendSync(uint32_t DeviceIndex, uint16_t Value, uint16_t Index) {
    return VendorRequestOut(DeviceIndex, VR_QMRDoSync, Value, Index, 0, nullptr);
}

}  // namespace

uint32_t DIO_QMR_DoSync(uint32_t DeviceIndex, double* pSyncRateHz, double* pDurationA, double* pDurationB,
                        double* pDurationC) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenSyncDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pSyncRateHz, pDurationA, pDurationB, pDurationC)) return result;
        double rateHz = 0;
        if (uint32_t result = NoAccessOnFault([&] { rateHz = ReadCallerValue(pSyncRateHz); })) return result;
        // NaN has no divisor: refused before anything is stored or sent.
        if (std::isnan(rateHz)) return ERROR_INVALID_PARAMETER;
        const uint16_t divisor = SyncDivisor(rateHz);
        if (divisor == 0) {
            if (uint32_t result = NoAccessOnFault([&] {
                    for (double* pValue : {pSyncRateHz, pDurationA, pDurationB, pDurationC})
                        WriteCallerValue(pValue, 0.0);
                }))
                return result;
            return SendSync(DeviceIndex, 0, 0);
        }
        const std::array<double*, 3> pDurations = {pDurationA, pDurationB, pDurationC};
        std::array<double, 3> steps{};
        if (uint32_t result = NoAccessOnFault([&] {
                for (size_t i = 0; i < steps.size(); ++i)
                    steps[i] = RoundedCount(ReadCallerValue(pDurations[i]) * SyncStepsPerUnit);
            }))
            return result;
        if (!std::all_of(steps.begin(), steps.end(), [](double count) { return std::isfinite(count); }))
            return ERROR_INVALID_PARAMETER;
        if (uint32_t result = NoAccessOnFault([&] {
                WriteCallerValue(pSyncRateHz, SyncBaseHz / divisor);
                for (size_t i = 0; i < steps.size(); ++i) WriteCallerValue(pDurations[i], steps[i] * SyncUnitsPerStep);
            }))
            return result;
        return SendSync(DeviceIndex, static_cast<uint16_t>(divisor | LowByte(steps[0]) << 8),
                        static_cast<uint16_t>(LowByte(steps[1]) | LowByte(steps[2]) << 8));
    });
}
