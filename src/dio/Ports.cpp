// The digital ports: configuration, writes through the output image, reads.
// Every write sends the whole image, so one line or port changes alone.
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/CoreExports.h"
#include "dio/DigitalDevice.h"
#include "dio/DioRequests.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Serializes the changes of one slot's output image with their sends, so two
// writers never change it at once and the device gets the image the slot keeps.
std::mutex OutputImageLocks[MaxDevices];

TBytes CopyFromCaller(const void* pSource, size_t size) {
    TBytes bytes(size);
    ReadCallerMemory(bytes.data(), pSource, size);
    return bytes;
}

uint32_t SendOutputImage(uint32_t DeviceIndex) {
    const TDeviceData& device = DeviceTable[DeviceIndex];
    return VendorRequestOut(DeviceIndex, VR_DIOWrite, 0, 0, device.DIOBytes, device.LastDIOData.data());
}

// Takes pData as the new output image (kept even when the request fails) and
// sends it, followed by the output-enable mask and `tail`.
uint32_t SendConfiguration(uint32_t DeviceIndex, uint16_t Value, uint16_t Index, const void* pOutMask,
                           const void* pData, const TBytes& tail) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    std::lock_guard changing(OutputImageLocks[DeviceIndex]);
    device.LastDIOData = CopyFromCaller(pData, device.DIOBytes);
    const TBytes mask = CopyFromCaller(pOutMask, OutMaskBytes(device));
    TBytes payload = device.LastDIOData;
    payload.insert(payload.end(), mask.begin(), mask.end());
    payload.insert(payload.end(), tail.begin(), tail.end());
    return VendorRequestOut(DeviceIndex, VR_DIOConfigure, Value, Index, static_cast<uint32_t>(payload.size()),
                            payload.data());
}

// Reads the input level of every port into pData, DIOBytes bytes.
uint32_t ReadInputLevels(uint32_t DeviceIndex, void* pData) {
    uint32_t size = DeviceTable[DeviceIndex].DIOBytes;
    return VendorRequestIn(DeviceIndex, VR_DIORead, 0, 0, &size, pData);
}

// The steps of DIO_Write1 and DIO_Write8: prologue, port check, `change` on the
// port's byte of the image, then the whole image sent.
template <class Change>
uint32_t WritePort(uint32_t DeviceIndex, uint32_t Port, Change change) {
    if (uint32_t result = OpenDigitalDevice(DeviceIndex)) return result;
    TDeviceData& device = DeviceTable[DeviceIndex];
    if (Port >= device.DIOBytes) return ERROR_INVALID_ADDRESS;
    std::lock_guard changing(OutputImageLocks[DeviceIndex]);
    device.LastDIOData[Port] = change(device.LastDIOData[Port]);
    return SendOutputImage(DeviceIndex);
}

// The steps of DIO_Read1 and DIO_Read8: prologue, port check, the test of the
// caller's value pointer, then the input level of one port.
uint32_t ReadPort(uint32_t DeviceIndex, uint32_t Port, const uint8_t* pValue, uint8_t& level) {
    if (uint32_t result = OpenDigitalDevice(DeviceIndex)) return result;
    const uint32_t ports = DeviceTable[DeviceIndex].DIOBytes;
    if (Port >= ports) return ERROR_INVALID_ADDRESS;
    if (uint32_t result = RequirePointers(pValue)) return result;
    // Starts zeroed, so a port that a short reply left out reads as 0.
    TBytes levels(ports, 0);
    if (uint32_t result = ReadInputLevels(DeviceIndex, levels.data())) return result;
    level = levels[Port];
    return ERROR_SUCCESS;
}

}  // namespace

uint32_t DIO_Configure(uint32_t DeviceIndex, uint8_t bTristate, void* pOutMask, void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDigitalDevice(DeviceIndex)) return result;
        if (!pOutMask || !pData) return ERROR_INVALID_PARAMETER;
        // wValue carries bTristate sign-extended; as many zero bytes as the mask has follow it.
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(bTristate)));
        const TBytes zeros(OutMaskBytes(DeviceTable[DeviceIndex]), 0);
        return SendConfiguration(DeviceIndex, value, 0, pOutMask, pData, zeros);
    });
}

uint32_t DIO_ConfigureEx(uint32_t DeviceIndex, void* pOutMask, void* pData, void* pTristateMask) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDigitalDevice(DeviceIndex)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.Tristates == 0) return ERROR_BAD_TOKEN_TYPE;
        if (!pOutMask || !pData || !pTristateMask) return ERROR_INVALID_PARAMETER;
        const TBytes tristateMask = CopyFromCaller(pTristateMask, TristateMaskBytes(device));
        return SendConfiguration(DeviceIndex, 0, static_cast<uint16_t>(device.DIOBytes), pOutMask, pData,
                                 tristateMask);
    });
}

uint32_t DIO_ConfigurationQuery(uint32_t DeviceIndex, void* pOutMask, void* pTristateMask) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.Tristates == 0) return ERROR_BAD_TOKEN_TYPE;
        if (!pOutMask || !pTristateMask) return ERROR_INVALID_PARAMETER;
        const uint32_t maskBytes = OutMaskBytes(device);
        // Starts zeroed: bytes a short or failed reply did not carry reach the caller as 0.
        TBytes reply(maskBytes + TristateMaskBytes(device), 0);
        auto size = static_cast<uint32_t>(reply.size());
        const uint32_t result = VendorRequestIn(DeviceIndex, VR_DIOConfigQuery, 0,
                                                static_cast<uint16_t>(device.DIOBytes), &size, reply.data());
        // Both masks are handed over whatever the request returned.
        WriteCallerMemory(pOutMask, reply.data(), maskBytes);
        WriteCallerMemory(pTristateMask, reply.data() + maskBytes, reply.size() - maskBytes);
        return result;
    });
}

uint32_t DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t bValue) {
    return GuardedExport([&] {
        const auto bit = static_cast<uint8_t>(1u << (BitIndex % 8));
        return WritePort(DeviceIndex, BitIndex / 8,
                         [&](uint8_t port) { return static_cast<uint8_t>(bValue ? port | bit : port & ~bit); });
    });
}

uint32_t DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Value) {
    return GuardedExport([&] { return WritePort(DeviceIndex, ByteIndex, [&](uint8_t) { return Value; }); });
}

uint32_t DIO_WriteAll(uint32_t DeviceIndex, void* pData) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDigitalDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pData)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        std::lock_guard changing(OutputImageLocks[DeviceIndex]);
        device.LastDIOData = CopyFromCaller(pData, device.DIOBytes);
        return SendOutputImage(DeviceIndex);
    });
}

uint32_t DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t* pValue) {
    return GuardedExport([&]() -> uint32_t {
        uint8_t level = 0;
        if (uint32_t result = ReadPort(DeviceIndex, BitIndex / 8, pValue, level)) return result;
        WriteCallerValue(pValue, static_cast<uint8_t>((level >> (BitIndex % 8)) & 1));
        return ERROR_SUCCESS;
    });
}

uint32_t DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t* pValue) {
    return GuardedExport([&]() -> uint32_t {
        uint8_t level = 0;
        if (uint32_t result = ReadPort(DeviceIndex, ByteIndex, pValue, level)) return result;
        WriteCallerValue(pValue, level);
        return ERROR_SUCCESS;
    });
}

uint32_t DIO_ReadAll(uint32_t DeviceIndex, void* pData) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDigitalDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pData)) return result;
        // Straight into the caller's buffer: the transfer answers 998 for a bad one.
        return ReadInputLevels(DeviceIndex, pData);
    });
}
