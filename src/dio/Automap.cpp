// The device's automap table and its tick divisor.
#include <cstdint>
#include <vector>

#include "core/ExtendedFeature.h"
#include "dio/ExtendedDigital.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

uint32_t DIO_Automap_ClearTable(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        // The subcommand goes out alone, with no data behind it.
        return SendExtendedFeature(DeviceIndex, SubCommand::AutomapClearTable, 0);
    });
}

// The whole record travels, its entry count in the last byte.
uint32_t DIO_Automap_SetTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        // Only the size pointer is checked here; pData goes to BuildCountedRecord as it came. A
        // failure there returns before anything is sent.
        if (uint32_t result = RequirePointers(pDataSize)) return result;
        std::vector<uint8_t> record;
        if (uint32_t result = BuildCountedRecord(pData, pDataSize, MaxAutomapTableSize, 0, record)) return result;
        return SendExtendedFeature(DeviceIndex, SubCommand::AutomapSetTable, 0, static_cast<uint32_t>(record.size()),
                                   record.data());
    });
}

uint32_t DIO_Automap_AddEntry(uint32_t DeviceIndex, uint16_t* pEntry) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pEntry)) return result;
        uint16_t entry = 0;
        // The caller's entry is read once into a local, so a fault ends the call with an error
        // code before the device sees a request.
        if (uint32_t result = NoAccessOnFault([&] { entry = ReadCallerValue(pEntry); })) return result;
        // Low byte first whatever the host's order: 0x1234 travels as 0x34, 0x12.
        const uint8_t littleEndian[2] = {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8)};
        return SendExtendedFeature(DeviceIndex, SubCommand::AutomapAddEntry, 0, sizeof littleEndian, littleEndian);
    });
}

uint32_t DIO_Automap_SetTickDivisor(uint32_t DeviceIndex, uint8_t* pDivisor) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pDivisor)) return result;
        // The pointer is handed on rather than the value, so the divisor is read inside
        // SendCallerByte, after the device and null checks.
        return SendCallerByte(DeviceIndex, SubCommand::AutomapTickDivisor, pDivisor);
    });
}
