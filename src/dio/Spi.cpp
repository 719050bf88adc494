// The SPI port: one 8-bit register, chosen by address and register number,
// written or read per request.
#include <cstdint>

#include "core/CoreExports.h"
#include "core/ExtendedFeature.h"
#include "dio/SpiQmr.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

// The prologue plus the test for the SPI port (1349 without it).
uint32_t OpenSpiDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bDIOSPI ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

}  // namespace

uint32_t DIO_SPI_Write(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t Value) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenSpiDevice(DeviceIndex)) return result;
        return VendorRequestOut(DeviceIndex, VR_SPIWrite, Value, SpiRegisterIndex(Address, Register), 0, nullptr);
    });
}

uint32_t DIO_SPI_Read(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t* pValue) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenSpiDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pValue)) return result;
        // Received into a byte of our own; a reply without data leaves it 0.
        uint8_t value = 0;
        uint32_t size = sizeof value;
        if (uint32_t result =
                VendorRequestIn(DeviceIndex, VR_SPIRead, 0, SpiRegisterIndex(Address, Register), &size, &value))
            return result;
        return NoAccessOnFault([&] { WriteCallerValue(pValue, value); });
    });
}
