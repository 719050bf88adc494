// Direct analog output: one channel, a set of channels, the board range, and
// the combined write of all digital ports and analog outputs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/CoreExports.h"
#include "dac/AnalogOutput.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"
#include "support/LittleEndian.h"

static_assert(sizeof(TDACChannelValue) == 4, "TDACChannelValue elements follow one another, four bytes each");

namespace {

using TBytes = std::vector<uint8_t>;

// Entries are read from the caller in blocks, so a long array needs no copy of its own.
constexpr size_t EntriesPerRead = 256;

// The prologue, then the tests every channel write makes: outputs present, not busy.
uint32_t OpenChannelWrite(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    const TDeviceData& device = DeviceTable[DeviceIndex];
    if (device.ImmDACs == 0) return ERROR_BAD_TOKEN_TYPE;
    if (DACOutputBusy(device)) return ERROR_TOO_MANY_OPEN_FILES;
    return ERROR_SUCCESS;
}

// The DACMultiGroup payload of `Count` entries for a device with `channels`
// outputs, cut to the groups up to the highest channel given; 487 when that
// channel is not below `channels`.
uint32_t BuildMultiGroups(const TDACChannelValue* pEntries, int32_t Count, uint32_t channels, TBytes& payload) {
    const uint32_t groups = (channels + DACMultiGroupChannels - 1) / DACMultiGroupChannels;
    payload.assign(groups * DACMultiGroupSize, 0);
    uint32_t highest = 0;
    std::array<TDACChannelValue, EntriesPerRead> block{};
    for (int64_t first = 0; first < Count; first += EntriesPerRead) {
        const auto size = static_cast<size_t>(std::min<int64_t>(EntriesPerRead, Count - first));
        ReadCallerMemory(block.data(), pEntries + first, size * sizeof(TDACChannelValue));
        for (size_t i = 0; i < size; ++i) {
            const uint32_t channel = block[i].Channel;
            highest = std::max(highest, channel);
            if (channel >= channels) continue;  // refused below; nothing is sent
            const uint32_t group = channel / DACMultiGroupChannels;
            const uint32_t bit = channel % DACMultiGroupChannels;
            payload[group * DACMultiGroupSize] |= static_cast<uint8_t>(1u << bit);
            PutWord(&payload[group * DACMultiGroupSize + 1 + 2 * bit], block[i].Value);
        }
    }
    if (highest >= channels) return ERROR_INVALID_ADDRESS;
    payload.resize((highest / DACMultiGroupChannels + 1) * DACMultiGroupSize);
    return ERROR_SUCCESS;
}

}  // namespace

uint32_t DACDirect(uint32_t DeviceIndex, uint16_t Channel, uint16_t Value) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenChannelWrite(DeviceIndex)) return result;
        if (Channel >= DeviceTable[DeviceIndex].ImmDACs) return ERROR_INVALID_ADDRESS;
        return GenericVendorWrite(DeviceIndex, VR_DACWrite, Value, Channel, 0, nullptr);
    });
}

uint32_t DACMultiDirect(uint32_t DeviceIndex, const TDACChannelValue* pEntries, int32_t Count) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenChannelWrite(DeviceIndex)) return result;
        if (Count == 0) return ERROR_SUCCESS;
        if (uint32_t result = RequirePointers(pEntries)) return result;
        TBytes payload;
        if (uint32_t result = BuildMultiGroups(pEntries, Count, DeviceTable[DeviceIndex].ImmDACs, payload))
            return result;
        return GenericVendorWrite(DeviceIndex, VR_DACWrite, 0, 0, static_cast<uint32_t>(payload.size()),
                                  payload.data());
    });
}

uint32_t DACSetBoardRange(uint32_t DeviceIndex, uint32_t RangeCode) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (!DeviceTable[DeviceIndex].bDACBoardRange) return ERROR_BAD_TOKEN_TYPE;
        return GenericVendorWrite(DeviceIndex, VR_DACBoardRange, static_cast<uint16_t>(RangeCode), 0, 0, nullptr);
    });
}

uint32_t DACDIO_WriteAll(uint32_t DeviceIndex, const uint16_t* pDACData, const uint8_t* pDIOData) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pDACData, pDIOData)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.DIOBytes == 0 || device.ImmDACs == 0) return ERROR_BAD_TOKEN_TYPE;
        // Byte count and bytes of the ports, then byte count and words of the outputs,
        // both copied as the caller laid them out. The output image is left alone.
        const uint32_t portBytes = device.DIOBytes;
        const uint32_t analogBytes = 2 * device.ImmDACs;
        TBytes payload(2 + portBytes + analogBytes);
        payload[0] = static_cast<uint8_t>(portBytes);
        ReadCallerMemory(&payload[1], pDIOData, portBytes);
        payload[1 + portBytes] = static_cast<uint8_t>(analogBytes);
        ReadCallerMemory(&payload[2 + portBytes], pDACData, analogBytes);
        return VendorRequestOut(DeviceIndex, VR_DACDIOWriteAll, 0, 0, static_cast<uint32_t>(payload.size()),
                                payload.data());
    });
}
