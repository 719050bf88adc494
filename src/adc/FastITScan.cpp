// The fast internally timed scan: a block of every channel (up to 64) with
// at least 3 extra samples each, the firmware's fast mode, and scans started
// by a rising edge of 8254 counter 2.
#include <algorithm>

#include "adc/FastScans.h"
#include "core/CoreExports.h"
#include "support/ExportGuard.h"

namespace {

constexpr uint8_t MinOversample = 3;
constexpr uint32_t StartCounterBlock = 0;
constexpr uint32_t StartCounter = 2;
constexpr uint32_t CounterOutputLowMode = 0;   // mode 0 drives the output low
constexpr uint32_t CounterOutputHighMode = 1;  // mode 1 then drives it high
constexpr uint32_t FirstSampleOfGroup0 = 4;    // the first range group settles longer

uint32_t SendFastITMode(uint32_t DeviceIndex, uint8_t On) {
    return GenericVendorWrite(DeviceIndex, VR_FastITMode, FastITModeValue, 0, sizeof(On), &On);
}

uint32_t SwitchFastITModeOn(uint32_t DeviceIndex) { return SendFastITMode(DeviceIndex, 1); }

void BuildFastITBlock(uint32_t DeviceIndex, const ConfigBlock& Saved, ConfigBlock& Fast) {
    CopyRangesAndTrigger(Saved, Fast);
    SetScanChannels(Fast, 0, std::min(DeviceTable[DeviceIndex].ADCMUXChannels, FastScanMaxChannels) - 1);
    Fast[OversampleOffset] = std::max(Saved[OversampleOffset], MinOversample);
}

// The counter's rising edge starts the armed acquisition; the results do not matter.
void StartWithCounterEdge(uint32_t DeviceIndex) {
    CTR_8254Mode(DeviceIndex, StartCounterBlock, StartCounter, CounterOutputLowMode);
    CTR_8254Mode(DeviceIndex, StartCounterBlock, StartCounter, CounterOutputHighMode);
}

uint32_t FirstSample(uint32_t RangeGroup) { return RangeGroup == 0 ? FirstSampleOfGroup0 : 1; }

constexpr FastScanRules FastITRules{StartWithCounterEdge, FirstSample};

}  // namespace

uint32_t ADC_InitFastITScanV(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFastScanDevice(DeviceIndex)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        return PrepareFastScan(DeviceIndex, device.FastITConfig, device.FastITBakConfig, BuildFastITBlock,
                               SwitchFastITModeOn);
    });
}

uint32_t ADC_SetFastITScanVChannels(uint32_t DeviceIndex, uint32_t ChannelCount) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFastScanDevice(DeviceIndex)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.FastITConfig.size() < FastScanMinConfigBytes) return ERROR_NOT_READY;
        // No channels would wrap the end channel past the device's channels.
        if (ChannelCount == 0) return ERROR_INVALID_PARAMETER;
        SetScanChannels(device.FastITConfig, 0, std::min(ChannelCount, device.ADCMUXChannels) - 1);
        return WriteFastScanBlock(DeviceIndex, device.FastITConfig);
    });
}

uint32_t ADC_GetFastITScanV(uint32_t DeviceIndex, double* pVolts) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFastScanDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pVolts)) return result;
        return TakeFastScan(DeviceIndex, DeviceTable[DeviceIndex].FastITConfig, FastITRules, pVolts);
    });
}

uint32_t ADC_ResetFastITScanV(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFastScanDevice(DeviceIndex)) return result;
        if (uint32_t result = WriteFastScanBlock(DeviceIndex, DeviceTable[DeviceIndex].FastITBakConfig))
            return result;
        return SendFastITMode(DeviceIndex, 0);
    });
}

uint32_t ADC_GetITScanV(uint32_t DeviceIndex, double* pVolts) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pVolts)) return result;
        if (uint32_t result = ADC_InitFastITScanV(DeviceIndex)) return result;
        if (uint32_t result = ADC_GetFastITScanV(DeviceIndex, pVolts)) {
            ADC_ResetFastITScanV(DeviceIndex);
            return result;
        }
        return ADC_ResetFastITScanV(DeviceIndex);
    });
}
