// Vendor requests that several subsystems send, and those of the device queries.
#pragma once

#include <cstdint>

#include "core/CoreExports.h"

constexpr uint8_t VR_GetDescriptor = 0x06;              // IN: a string descriptor, asked as a vendor request
constexpr uint16_t ProductNameDescriptor = 0x0302;      // wValue: string descriptor 2
constexpr uint8_t VR_EEPROM = 0xA2;                     // IN/OUT: device EEPROM, address in wValue
constexpr uint16_t SerialNumberEEPROMAddress = 0x1DF8;  // 8 bytes, little-endian
constexpr uint8_t VR_ExtendedFeature = 0x3C;            // sub-command in wIndex, after RequireFirmware20
constexpr uint8_t VR_SetClocks = 0xBD;                  // OUT: flags byte and two oscillator words
constexpr uint8_t VR_BulkOutControl = 0xBB;             // goes with bulk OUT pipe 0x02 data
constexpr uint8_t VR_BulkInControl = 0xBC;              // goes with bulk IN pipe 0x86 data

// Asks a resolved, initialized device for its product-name descriptor;
// Size gives the room in pReply and returns the bytes received.
inline uint32_t RequestProductName(uint32_t DeviceIndex, uint32_t& Size, void* pReply) {
    return VendorRequestIn(DeviceIndex, VR_GetDescriptor, ProductNameDescriptor, 0, &Size, pReply);
}
