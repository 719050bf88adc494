// Vendor requests and limits of the device-wide controls (FIFO, stream status,
// streaming block size, chip reset, offline words), and their shared read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CoreExports.h"
#include "support/CallerMemory.h"

constexpr uint8_t VR_ClearFIFO0 = 0x35;       // OUT, no data: FIFO-clear method 0
constexpr uint8_t VR_ClearFIFO1 = 0x34;       // OUT, no data: method 1
constexpr uint8_t VR_ClearFIFO5 = 0x38;       // OUT, no data: method 5
constexpr uint8_t VR_ClearFIFO86 = 0x36;      // OUT, no data: method 86
constexpr uint8_t VR_StreamStatus = 0xB4;     // IN: 32-bit status, little-endian
constexpr uint8_t VR_ChipMemoryWrite = 0xA0;  // OUT: bytes into the USB controller's memory at wValue
constexpr uint8_t VR_Offline = 0x50;          // IN/OUT: one 16-bit word; address low in wValue, high in wIndex

// The USB controller's CPU control register and what it takes.
constexpr uint16_t ChipCPUControlAddress = 0xE600;
constexpr uint8_t ChipCPUHold = 0x01;
constexpr uint8_t ChipCPURelease = 0x00;

// Limits of the streaming block size, and the multiples each streaming kind rounds up to.
constexpr uint32_t MaxStreamingBlockSize = 0x1F00000;
constexpr uint32_t ADCBulkBlockMultiple = 512;    // bytes
constexpr uint32_t DIOStreamBlockMultiple = 256;  // 16-bit words

// Reads a little-endian value of sizeof(T) bytes with an IN request on a
// resolved, initialized device and stores it through pValue, only on success.
// Bytes a short reply left out read as 0; a bad pValue gives 998.
template <class T>
uint32_t ReadDeviceValue(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index, T* pValue) {
    uint8_t reply[sizeof(T)] = {};
    uint32_t size = sizeof(T);
    if (uint32_t result = VendorRequestIn(DeviceIndex, Request, Value, Index, &size, reply)) return result;
    T value = 0;
    for (size_t at = sizeof(T); at-- > 0;) value = static_cast<T>((value << 8) | reply[at]);
    return NoAccessOnFault([&] { WriteCallerValue(pValue, value); });
}
