// Vendor requests and payload sizes of the analog outputs, and the busy rule
// of the direct writes.
#pragma once

#include <cstdint>

#include "core/DeviceTable.h"

constexpr uint8_t VR_DACWrite = 0xB3;            // OUT: one channel (value, channel) or groups of channels
constexpr uint8_t VR_DACBoardRange = 0xB7;       // OUT: range code in wValue
constexpr uint8_t VR_DACDIOWriteAll = 0x8C;      // OUT: digital ports, then analog outputs
constexpr uint8_t VR_DACChannelCalReset = 0xF0;  // OUT: channel in wIndex

// DACMultiGroup: a channel mask byte, then eight 16-bit little-endian values.
constexpr uint32_t DACMultiGroupChannels = 8;
constexpr uint32_t DACMultiGroupSize = 1 + 2 * DACMultiGroupChannels;

// A device that can stream is busy for direct writes while a stream is open or closing.
inline bool DACOutputBusy(const TDeviceData& device) {
    return device.bDACStream && (device.bDACOpen || device.bDACClosing);
}
