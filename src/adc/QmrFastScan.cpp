// The QMR fast scan: the device's own scan limits with at least one extra
// sample per channel; the acquisition starts on the device's trigger.
#include <algorithm>

#include "adc/FastScans.h"
#include "core/CoreExports.h"
#include "support/ExportGuard.h"

namespace {

// FirstSample drops sample 0 of each channel, so an Oversample of 0 would leave nothing to
// average.
constexpr uint8_t MinOversample = 1;

void BuildQmrFastBlock(uint32_t /*DeviceIndex*/, const ConfigBlock& Saved, ConfigBlock& Fast) {
    CopyRangesAndTrigger(Saved, Fast);
    Fast[ScanLimitsOffset] = Saved[ScanLimitsOffset];
    // A saved 0 becomes 1: two samples per channel, the second alone being the mean. A saved 3
    // stays 3, and samples 1 to 3 are averaged.
    Fast[OversampleOffset] = std::max(Saved[OversampleOffset], MinOversample);
    // The size test keeps this index inside a block too short to hold the high limits.
    if (Fast.size() >= WideConfigBytes) Fast[ScanLimitsHighOffset] = Saved[ScanLimitsHighOffset];
}

uint32_t FirstSample(uint32_t /*RangeGroup*/) { return 1; }

constexpr FastScanRules QmrRules{nullptr, FirstSample};

}  // namespace

uint32_t ADC_QMR_InitFastScanV(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFastScanDevice(DeviceIndex)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        return PrepareFastScan(DeviceIndex, device.QMR_FastConfig, device.QMR_FastBakConfig, BuildQmrFastBlock,
                               nullptr);
    });
}

// Needs ADC_QMR_InitFastScanV first: the scan limits and oversampling come from the block it left
// in QMR_FastConfig.
uint32_t ADC_QMR_GetFastScanV(uint32_t DeviceIndex, double* pVolts) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFastScanDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pVolts)) return result;
        return TakeFastScan(DeviceIndex, DeviceTable[DeviceIndex].QMR_FastConfig, QmrRules, pVolts);
    });
}

// Puts back the block that the last init read from the device; an empty backup gives 122.
uint32_t ADC_QMR_ResetFastScanV(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFastScanDevice(DeviceIndex)) return result;
        return WriteFastScanBlock(DeviceIndex, DeviceTable[DeviceIndex].QMR_FastBakConfig);
    });
}
