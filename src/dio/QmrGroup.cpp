// Input debounce of the QMR group, and strings of successive readings of all
// digital inputs.
#include <cstdint>

#include "core/CoreExports.h"
#include "dio/DigitalDevice.h"
#include "dio/DioRequests.h"
#include "dio/SpiQmr.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

// The longest string of readings: one control request per reading, so a
// longer one would keep the caller for seconds; no more than one control
// transfer's data stage.
constexpr uint32_t MaxInputStringBytes = 0xFFFF;

// The prologue plus the tests for ports with debounce (1349 without them).
uint32_t OpenDebounceDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDigitalDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bDIODebounce ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

// Readings of DIOBytes bytes each, one after the other from pData, while a
// whole one fits in Room; counts the bytes of every full reading in Total.
// A failed reading ends it with its code, a short one with 0.
uint32_t ReadInputString(uint32_t DeviceIndex, uint8_t* pData, uint32_t Room, uint32_t& Total) {
    const uint32_t ports = DeviceTable[DeviceIndex].DIOBytes;
    for (; Room >= ports; Room -= ports) {
        uint32_t size = ports;
        if (uint32_t result = VendorRequestIn(DeviceIndex, VR_DIORead, 0, 0, &size, pData + Total)) return result;
        if (size < ports) break;
        Total += ports;
    }
    return ERROR_SUCCESS;
}

}  // namespace

uint32_t DIO_QMR_DebounceSet(uint32_t DeviceIndex, uint16_t DebounceCount) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDebounceDevice(DeviceIndex)) return result;
        return VendorRequestOut(DeviceIndex, VR_QMRDebounce, DebounceCount, QMRDebounceSetIndex, 0, nullptr);
    });
}

uint32_t DIO_QMR_DebounceReadAll(uint32_t DeviceIndex, void* pData) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDebounceDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pData)) return result;
        // Straight into the caller's buffer: the transfer answers 998 for a bad one.
        uint32_t size = QMRDebounceBytesPerPort * DeviceTable[DeviceIndex].DIOBytes;
        return VendorRequestIn(DeviceIndex, VR_QMRDebounce, 0, QMRDebounceReadIndex, &size, pData);
    });
}

uint32_t DIO_QMR_ReadAllString(uint32_t DeviceIndex, void* pData, uint32_t* pSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pSize)) return result;  // every outcome stores through it
        uint32_t total = 0;
        uint32_t result = ERROR_SUCCESS;
        try {
            result = OpenDigitalDevice(DeviceIndex);
            if (result == ERROR_SUCCESS) result = RequirePointers(pData);
            if (result == ERROR_SUCCESS) {
                const uint32_t room = ReadCallerValue(pSize);
                result = room > MaxInputStringBytes
                             ? ERROR_OUTOFMEMORY
                             : ReadInputString(DeviceIndex, static_cast<uint8_t*>(pData), room, total);
            }
        } catch (...) {
            WriteCallerValue(pSize, uint32_t{0});  // an exception reports no bytes, and 1359
            throw;
        }
        WriteCallerValue(pSize, total);
        return result;
    });
}
