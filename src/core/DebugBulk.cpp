// The low-level DEB_ operations: a bulk write, and two that are not offered.
#include "core/CoreExports.h"
#include "support/ExportGuard.h"

uint32_t DEB_SetInterface(uint32_t DeviceIndex, uint16_t) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        return ERROR_NOT_SUPPORTED;
    });
}

uint32_t DEB_BulkIn(uint32_t, uint32_t, void*, uint32_t) {
    return UnguardedExport([]() -> uint32_t { return ERROR_NOT_SUPPORTED; });
}

uint32_t DEB_BulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        uint32_t written = 0;  // not reported to the caller
        return KVO_GenericBulkOut(DeviceIndex, PipeID, pData, DataSize, &written);
    });
}
