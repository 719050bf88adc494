// Debounced digital inputs: the debounce configuration and the debounced levels.
#include <cstdint>
#include <vector>

#include "core/CoreExports.h"
#include "core/ExtendedFeature.h"
#include "dio/ExtendedDigital.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

uint32_t DIO_Deb_SetConfig(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pDataSize)) return result;
        std::vector<uint8_t> config;
        if (uint32_t result = ReadCallerTable(pData, pDataSize, MaxDebounceConfigSize, config)) return result;
        return SendExtendedFeature(DeviceIndex, SubCommand::DebounceConfig, 0, static_cast<uint32_t>(config.size()),
                                   config.data());
    });
}

// Only the bytes the reply carried reach pData; a short reply is no error.
uint32_t DIO_Deb_ReadAll(uint32_t DeviceIndex, void* pData) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pData)) return result;
        uint32_t size = DeviceTable[DeviceIndex].DIOBytes;
        std::vector<uint8_t> inputs(size);
        if (uint32_t result = NoAccessOnFault([&] { ReadCallerMemory(inputs.data(), pData, size); })) return result;
        if (uint32_t result = VendorRequestIn(DeviceIndex, VR_DIODebRead, 0, 0, &size, inputs.data())) return result;
        return NoAccessOnFault([&] { WriteCallerMemory(pData, inputs.data(), size); });
    });
}
