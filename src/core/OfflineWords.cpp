// Single 16-bit offline words by a 32-bit address: the low half goes in
// wValue, the high half in wIndex.
#include "core/CoreExports.h"
#include "core/DeviceControls.h"
#include "support/ExportGuard.h"

namespace {

uint16_t AddressLow(uint32_t Address) { return static_cast<uint16_t>(Address & 0xFFFF); }
// Address 0x00012345 travels as 0x2345 in wValue and 0x0001 in wIndex.
uint16_t AddressHigh(uint32_t Address) { return static_cast<uint16_t>(Address >> 16); }

}  // namespace

uint32_t TARQEN_OfflineWrite1(uint32_t DeviceIndex, uint32_t Address, uint16_t Value) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        // The bytes are laid out by hand, low byte first, so the order on the wire does not depend
        // on the host: 0x1234 is sent as 0x34, 0x12.
        const uint8_t word[2] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
        return VendorRequestOut(DeviceIndex, VR_Offline, AddressLow(Address), AddressHigh(Address), sizeof word,
                                word);
    });
}

uint32_t TARQEN_OfflineRead1(uint32_t DeviceIndex, uint32_t Address, uint16_t* pValue) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pValue)) return result;
        return ReadDeviceValue(DeviceIndex, VR_Offline, AddressLow(Address), AddressHigh(Address), pValue);
    });
}
