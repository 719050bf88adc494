// The map of the device EEPROM, and its reads and writes on a resolved device.
#pragma once

#include <cstdint>

#include "core/CoreExports.h"
#include "core/CoreRequests.h"

// The blocks the library keeps in EEPROM (byte addresses; values little-endian).
constexpr uint16_t RangeLimitsEEPROMAddress = 0x1D00;  // RangeLimitsBlock: Valid byte, then 32 bytes of limits
constexpr uint32_t RangeLimitsBlockSize = 33;
constexpr uint16_t CalReferenceEEPROMAddress = 0x1DF2;  // 16-bit calibration reference in counts
constexpr uint16_t CustomEEPROMAddress = 0x1E00;        // the area free for the application
constexpr uint32_t CustomEEPROMSize = 256;
constexpr uint32_t CustomEEPROMWritePiece = 32;  // the most bytes one custom-area write carries

// One EEPROM read from Address on a resolved, initialized device; DataSize
// gives the room in pData and returns the bytes received.
inline uint32_t ReadEEPROM(uint32_t DeviceIndex, uint16_t Address, uint32_t& DataSize, void* pData) {
    return VendorRequestIn(DeviceIndex, VR_EEPROM, Address, 0, &DataSize, pData);
}

// One EEPROM write of DataSize bytes to Address on a resolved, initialized device.
inline uint32_t WriteEEPROM(uint32_t DeviceIndex, uint16_t Address, uint32_t DataSize, const void* pData) {
    return VendorRequestOut(DeviceIndex, VR_EEPROM, Address, 0, DataSize, pData);
}
