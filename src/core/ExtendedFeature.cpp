#include "core/ExtendedFeature.h"

#include "core/CoreExports.h"

uint32_t OpenFirmware20Device(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    return RequireFirmware20(DeviceIndex);
}

uint32_t SendExtendedFeature(uint32_t DeviceIndex, uint16_t SubCommand, uint16_t Value, uint32_t DataSize,
                             const void* pData) {
    return VendorRequestOut(DeviceIndex, VR_ExtendedFeature, Value, SubCommand, DataSize, pData);
}

uint32_t ReadCallerTable(const void* pData, const uint32_t* pDataSize, uint32_t MaxSize, std::vector<uint8_t>& table) {
    const uint32_t size = ReadCallerValue(pDataSize);
    if (size > MaxSize) return ERROR_BAD_LENGTH;
    if (uint32_t result = RequireData(pData, size)) return result;
    table.resize(size);
    return NoAccessOnFault([&] { ReadCallerMemory(table.data(), pData, size); });
}
