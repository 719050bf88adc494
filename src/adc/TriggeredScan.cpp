// Scans started by the device's trigger, or by the time-out thread when the
// trigger does not come in time (1460).
#include "adc/Scans.h"
#include "core/CoreExports.h"
#include "support/ExportGuard.h"

namespace {

// A time-out of 0 or less would ask for a software start: it becomes 1 ms.
int32_t TriggerTimeoutMS(int32_t TimeoutMS) { return TimeoutMS <= 0 ? 1 : TimeoutMS; }

}  // namespace

uint32_t ADC_GetTrigScan(uint32_t DeviceIndex, uint16_t* pCounts, int32_t TimeoutMS) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pCounts)) return result;
        return ScanInCounts(DeviceIndex, pCounts, TriggerTimeoutMS(TimeoutMS));
    });
}

uint32_t ADC_GetTrigScanV(uint32_t DeviceIndex, double* pVolts, int32_t TimeoutMS) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pVolts)) return result;
        return ScanInVolts(DeviceIndex, pVolts, TriggerTimeoutMS(TimeoutMS));
    });
}
