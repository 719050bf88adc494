// FIFO clearing, the stream status and the piece size of bulk streaming.
#include <optional>

#include "core/CoreExports.h"
#include "core/DeviceControls.h"
#include "support/ExportGuard.h"

namespace {

// The FIFO-clear request of a method; none for another method.
std::optional<uint8_t> ClearFIFORequest(int32_t Method) {
    // The cases are decimal: 86 matches, while 0x86 (134) falls to the default.
    switch (Method) {
        case 0: return VR_ClearFIFO0;
        case 1: return VR_ClearFIFO1;
        case 5: return VR_ClearFIFO5;
        case 86: return VR_ClearFIFO86;
        default: return std::nullopt;
    }
}

// Integer division drops the remainder: RoundUp(100, 64) is 163 / 64 * 64 = 128, and 128 stays
// 128. `multiple` must not be 0, and the sum must fit in 32 bits.
uint32_t RoundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

// The device's ability is tested before the method, so a device without bClearFIFO gives
// ERROR_BAD_TOKEN_TYPE even for an unknown method.
uint32_t TARQEN_ClearFIFO(uint32_t DeviceIndex, int32_t Method) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (!DeviceTable[DeviceIndex].bClearFIFO) return ERROR_BAD_TOKEN_TYPE;
        const std::optional<uint8_t> request = ClearFIFORequest(Method);
        if (!request) return ERROR_INVALID_PARAMETER;
        // The request carries no data stage; a null pointer is accepted only because the size is
        // 0.
        return VendorRequestOut(DeviceIndex, *request, 0, 0, 0, nullptr);
    });
}

uint32_t TARQEN_GetStreamStatus(uint32_t DeviceIndex, uint32_t* pStatus) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pStatus)) return result;
        if (!DeviceTable[DeviceIndex].bClearFIFO) return ERROR_BAD_TOKEN_TYPE;
        return ReadDeviceValue(DeviceIndex, VR_StreamStatus, 0, 0, pStatus);
    });
}

// The size is only stored in the device's table entry, possibly larger than asked for; no request
// is sent to set it.
uint32_t TARQEN_SetStreamingBlockSize(uint32_t DeviceIndex, uint32_t BlockSize) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        if (!device.bADCBulk && !device.bDIOStream) return ERROR_BAD_TOKEN_TYPE;
        // Checked before rounding, which would turn 0 into 0 and relies on the upper bound.
        if (BlockSize == 0 || BlockSize > MaxStreamingBlockSize) return ERROR_INVALID_PARAMETER;
        // The limit is a multiple of both, so rounding never passes it.
        if (device.bADCBulk) BlockSize = RoundUp(BlockSize, ADCBulkBlockMultiple);
        // Works on the result of the rounding above when the device has both abilities.
        if (device.bDIOStream) BlockSize = RoundUp(BlockSize, DIOStreamBlockMultiple);
        device.StreamingBlockSize = BlockSize;
        return ERROR_SUCCESS;
    });
}
