// The serial number in device EEPROM, and finding a device by it.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

constexpr uint32_t SerialNumberBytes = 8;
constexpr uint64_t NoSerialNumber = 0xFFFFFFFFFFFFFFFF;

// The result of GetDeviceSerialNumber: 50 when the device has no serial number
// (a stored 0 reads as none). SerialNumber is set whenever the read succeeded.
uint32_t ReadSerialNumber(uint32_t DeviceIndex, std::optional<uint64_t>& SerialNumber) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    uint8_t bytes[SerialNumberBytes] = {};
    uint32_t size = sizeof(bytes);
    if (uint32_t result = VendorRequestIn(DeviceIndex, VR_EEPROM, SerialNumberEEPROMAddress, 0, &size, bytes))
        return MapRequestFailure(DeviceIndex, result);
    // A short reply is no serial number; the device itself is fine.
    if (size != SerialNumberBytes) return ERROR_GEN_FAILURE;
    uint64_t value = 0;
    for (uint32_t i = SerialNumberBytes; i-- > 0;) value = (value << 8) | bytes[i];
    SerialNumber = value == 0 ? NoSerialNumber : value;
    return SerialNumber == NoSerialNumber ? ERROR_NOT_SUPPORTED : ERROR_SUCCESS;
}

}  // namespace

uint32_t GetDeviceSerialNumber(uint32_t DeviceIndex, uint64_t* pSerialNumber) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pSerialNumber)) return result;
        std::optional<uint64_t> SerialNumber;
        const uint32_t result = ReadSerialNumber(DeviceIndex, SerialNumber);
        if (SerialNumber) WriteCallerValue(pSerialNumber, *SerialNumber);
        return result;
    });
}

uint32_t GetDeviceUniqueStr(uint32_t DeviceIndex, uint32_t* pDataSize, void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pDataSize)) return result;
        const uint32_t size = std::min(SerialNumberBytes, ReadCallerValue(pDataSize));
        if (uint32_t result = RequireData(pData, size)) return result;
        std::optional<uint64_t> SerialNumber;
        if (uint32_t result = ReadSerialNumber(DeviceIndex, SerialNumber)) return result;
        uint8_t bytes[SerialNumberBytes];
        for (uint32_t i = 0; i < SerialNumberBytes; ++i) bytes[i] = static_cast<uint8_t>(*SerialNumber >> (8 * i));
        WriteCallerMemory(pData, bytes, size);
        return ERROR_SUCCESS;
    });
}

// The caller's last-error value survives the lookup: the transfers it makes set their own.
uint32_t GetDeviceBySerialNumber(uint64_t SerialNumber) {
    const DWORD callersError = GetLastError();
    const uint32_t match = UnguardedExport(
        [&]() -> uint32_t {
            for (uint32_t slot = 0; slot < MaxDevices; ++slot) {
                std::optional<uint64_t> found;
                if (ReadSerialNumber(slot, found) == ERROR_SUCCESS && *found == SerialNumber) return slot;
            }
            return NoDeviceIndex;
        },
        NoDeviceIndex);
    SetLastError(callersError);
    return match;
}
