// The analog configuration block: read and written whole, or edited one field
// at a time. The library keeps no copy: each editor reads the device's block,
// changes its own bytes and writes the block back.
#include <cstdint>
#include <vector>

#include "adc/AdcRequests.h"
#include "adc/AnalogDevice.h"
#include "adc/ConfigBlock.h"
#include "core/CoreExports.h"

namespace {

// The steps ADC_GetConfig and ADC_SetConfig share: prologue, block test, the
// caller's size (the needed size is handed back when it is too small), then
// `transfer` of ConfigBytes bytes.
template <class Transfer>
uint32_t TransferWholeBlock(uint32_t DeviceIndex, const void* pConfig, uint32_t* pConfigSize, Transfer transfer) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        // The size is read through this pointer below, so it is tested first; pConfig is needed
        // only once the size is large enough.
        if (uint32_t result = RequirePointers(pConfigSize)) return result;
        const uint32_t configBytes = DeviceTable[DeviceIndex].ConfigBytes;
        if (configBytes == 0) return ERROR_BAD_TOKEN_TYPE;
        // A caller can pass a size of 0 with a null pConfig to learn the needed size: this branch
        // returns before pConfig is tested.
        if (ReadCallerValue(pConfigSize) < configBytes) {
            WriteCallerValue(pConfigSize, configBytes);
            return ERROR_INSUFFICIENT_BUFFER;
        }
        if (!pConfig) return ERROR_INVALID_PARAMETER;
        if (uint32_t result = transfer(DeviceIndex, configBytes)) return result;
        // The caller may have offered more room than the block needs; after success the size tells
        // how many bytes the block has. A failed transfer leaves it as it was.
        WriteCallerValue(pConfigSize, configBytes);
        return ERROR_SUCCESS;
    });
}

// The editors' steps after their argument checks: read the device's block,
// `change` it, write it back whole. A failed or short read writes nothing.
template <class Change>
uint32_t EditBlock(uint32_t DeviceIndex, Change change) {
    // The block is read afresh for each edit, so bytes that `change` does not touch go back with
    // the values the device had.
    ConfigBlock block;
    if (uint32_t result = ReadWholeConfigBlock(DeviceIndex, block)) return result;
    change(block);
    return WriteConfigBlock(DeviceIndex, block);
}

// Either 0 or an odd value up to 7: the reference and bipolar bits are accepted only together with
// bit 0, so 2, 4 and 6 are refused.
bool IsCalMode(uint8_t CalMode) { return CalMode == 0 || CalMode == 1 || CalMode == 3 || CalMode == 5 || CalMode == 7; }

}  // namespace

uint32_t ADC_GetConfig(uint32_t DeviceIndex, void* pConfig, uint32_t* pConfigSize) {
    return TransferWholeBlock(DeviceIndex, pConfig, pConfigSize, [&](uint32_t device, uint32_t configBytes) {
        // The request gets a local count to work on, so the caller's size is written only by the
        // shared steps.
        uint32_t size = configBytes;
        return VendorRequestIn(device, VR_ADCGetConfig, 0, 0, &size, pConfig);
    });
}

uint32_t ADC_SetConfig(uint32_t DeviceIndex, const void* pConfig, uint32_t* pConfigSize) {
    return TransferWholeBlock(DeviceIndex, pConfig, pConfigSize, [&](uint32_t device, uint32_t configBytes) {
        // Sends just the first ConfigBytes bytes of the caller's block, with their values passed
        // on as they are; the checks on codes and channels belong to the editors.
        return VendorRequestOut(device, VR_ADCSetConfig, 0, 0, configBytes, pConfig);
    });
}

uint32_t ADC_RangeAll(uint32_t DeviceIndex, const uint8_t* pRangeCodes, uint32_t bDifferential) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        const uint32_t groups = DeviceTable[DeviceIndex].ADCChannels;
        if (groups == 0) return ERROR_BAD_TOKEN_TYPE;
        if (!pRangeCodes) return ERROR_INVALID_PARAMETER;
        std::vector<uint8_t> codes(groups);
        // The codes are copied once, then both checked and written from the copy, so what reaches
        // the block is exactly what was checked.
        ReadCallerMemory(codes.data(), pRangeCodes, codes.size());
        // Every code is checked before the device's block is read, so one bad code leaves all
        // groups unchanged.
        for (const uint8_t code : codes)
            if (code > MaxRangeCode) return ERROR_INVALID_DATA;
        return EditBlock(DeviceIndex, [&](ConfigBlock& block) {
            // The flag applies to all groups alike: code 1 with bDifferential 1 is stored as 9.
            for (uint32_t group = 0; group < groups; ++group)
                block[RangeCodesOffset + group] = RangeByte(codes[group], bDifferential);
        });
    });
}

uint32_t ADC_Range1(uint32_t DeviceIndex, uint32_t RangeGroup, uint8_t RangeCode, uint32_t bDifferential) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        // When ADCChannels is 0 this refuses every group, so no separate test for it is needed as
        // in ADC_RangeAll.
        if (RangeGroup >= DeviceTable[DeviceIndex].ADCChannels) return ERROR_INVALID_ADDRESS;
        if (RangeCode > MaxRangeCode) return ERROR_INVALID_PARAMETER;
        return EditBlock(DeviceIndex, [&](ConfigBlock& block) {
            // Replaces the group's whole byte, so the differential flag is set anew along with the
            // code.
            block[RangeCodesOffset + RangeGroup] = RangeByte(RangeCode, bDifferential);
        });
    });
}

uint32_t ADC_ADMode(uint32_t DeviceIndex, uint8_t TriggerMode, uint8_t CalMode) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        // Only CalMode is checked; TriggerMode is stored as given. Both go out in the same block
        // write.
        if (!IsCalMode(CalMode)) return ERROR_INVALID_PARAMETER;
        return EditBlock(DeviceIndex, [&](ConfigBlock& block) {
            block[CalModeOffset] = CalMode;
            block[TriggerModeOffset] = TriggerMode;
        });
    });
}

uint32_t ADC_SetScanLimits(uint32_t DeviceIndex, uint32_t StartChannel, uint32_t EndChannel) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        if (StartChannel > EndChannel) return ERROR_INVALID_PARAMETER;
        // StartChannel is no greater than EndChannel by now, so this one test bounds both. Equal
        // channels are allowed and scan a single channel.
        if (EndChannel >= DeviceTable[DeviceIndex].ADCMUXChannels) return ERROR_INVALID_PARAMETER;
        return EditBlock(DeviceIndex,
                         [&](ConfigBlock& block) { SetScanChannels(block, StartChannel, EndChannel); });
    });
}

uint32_t ADC_SetOversample(uint32_t DeviceIndex, uint8_t Oversample) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        // The byte counts extra samples, so 0 means one sample per channel and 255 means 256;
        // every value is usable and none is refused.
        return EditBlock(DeviceIndex, [&](ConfigBlock& block) { block[OversampleOffset] = Oversample; });
    });
}
