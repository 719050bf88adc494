// Pulse-width modulation of the digital outputs: divisor and PWM data in one record.
#include <cstdint>
#include <vector>

#include "core/ExtendedFeature.h"
#include "dio/ExtendedDigital.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

constexpr uint32_t PwmDataOffset = 1;  // after the divisor byte

}  // namespace

// The whole record travels: divisor, every data byte and the count in the last byte.
uint32_t DIO_PWM_SetAll(uint32_t DeviceIndex, uint8_t* pDivisor, void* pData, uint32_t* pDataSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pDivisor, pDataSize)) return result;
        std::vector<uint8_t> record;
        if (uint32_t result = BuildCountedRecord(pData, pDataSize, MaxPwmDataSize, PwmDataOffset, record))
            return result;
        if (uint32_t result = NoAccessOnFault([&] { record[0] = ReadCallerValue(pDivisor); })) return result;
        return SendExtendedFeature(DeviceIndex, SubCommand::PwmSetAll, 0, static_cast<uint32_t>(record.size()),
                                   record.data());
    });
}
