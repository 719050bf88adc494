// Resets the device's USB controller: its processor is held in reset, then released.
#include "core/CoreExports.h"
#include "core/DeviceControls.h"
#include "support/ExportGuard.h"

namespace {

uint32_t WriteCPUControl(uint32_t DeviceIndex, uint8_t value) {
    return GenericVendorWrite(DeviceIndex, VR_ChipMemoryWrite, ChipCPUControlAddress, 0, sizeof value, &value);
}

}  // namespace

uint32_t TARQEN_ResetChip(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = WriteCPUControl(DeviceIndex, ChipCPUHold)) return result;
        return WriteCPUControl(DeviceIndex, ChipCPURelease);
    });
}
