#include "dio/ExtendedDigital.h"

#include "core/ExtendedFeature.h"
#include "support/CallerMemory.h"

uint32_t BuildCountedRecord(const void* pData, uint32_t* pDataSize, uint32_t MaxDataSize, uint32_t DataOffset,
                            std::vector<uint8_t>& record) {
    uint32_t size = ReadCallerValue(pDataSize);
    if (size > MaxDataSize) return ERROR_BAD_LENGTH;
    if (uint32_t result = RequireData(pData, size)) return result;
    if (size % 2 != 0) WriteCallerValue(pDataSize, --size);
    record.assign(DataOffset + MaxDataSize + 1, 0);
    if (uint32_t result = NoAccessOnFault([&] { ReadCallerMemory(record.data() + DataOffset, pData, size); }))
        return result;
    record.back() = static_cast<uint8_t>(size / 2);
    return ERROR_SUCCESS;
}

uint32_t SendCallerByte(uint32_t DeviceIndex, uint16_t SubCommand, const uint8_t* pByte) {
    uint8_t value = 0;
    if (uint32_t result = NoAccessOnFault([&] { value = ReadCallerValue(pByte); })) return result;
    return SendExtendedFeature(DeviceIndex, SubCommand, 0, 1, &value);
}
