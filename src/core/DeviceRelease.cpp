// Emptying slots: closing one device, and releasing the slots of lost devices.
#include <mutex>

#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "core/SlotAccess.h"
#include "core/SlotClaim.h"
#include "support/ExportGuard.h"
#include "support/LastError.h"

namespace {

constexpr uint32_t ProbeReplyBytes = 514;  // the longest string descriptor

// Closes the slot's handles and empties it; a failure while closing answers
// the last-error value, or 31 when there is none.
uint32_t CloseSlot(uint32_t slot) {
    try {
        ReleaseSlotHandles(slot);
        return ERROR_SUCCESS;
    } catch (...) {
        return LastErrorOrGenFailure();
    }
}

// Asks a device that can tell its name for it; a lost-device error marks the
// slot lost. Its claim on the slot ends with it, before the next slot's probe.
void ProbeDevice(uint32_t slot) {
    const OperationClaims claims;
    ClaimSlotForOperation(slot);  // before its capabilities are read
    if (!DeviceTable[slot].bGetName || EnsureDeviceOpen(slot) != ERROR_SUCCESS) return;
    uint8_t reply[ProbeReplyBytes] = {};
    uint32_t size = sizeof(reply);
    if (uint32_t result = RequestProductName(slot, size, reply)) MapRequestFailure(slot, result);
}

}  // namespace

uint32_t TARQEN_CloseDevice(uint32_t DeviceIndex) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = CheckDeviceIndex(DeviceIndex)) return result;
        std::lock_guard lock(TableMutex());
        TDeviceData& device = DeviceTable[DeviceIndex];
        const bool wasLost = device.bDeviceWasHere.exchange(false);
        if (device.Handle == 0) {
            if (wasLost) FreeLostStreamWorker(DeviceIndex);
            return wasLost ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
        }
        return CloseSlot(DeviceIndex);
    });
}

// The probe runs outside the table lock: a lost device's close takes it.
uint32_t ClearDevices(void) {
    return UnguardedExport(
        []() -> uint32_t {
            for (uint32_t slot = MaxDevices; slot-- > 0;) {
                {
                    std::lock_guard lock(TableMutex());
                    if (DeviceTable[slot].Handle == 0) {
                        DeviceTable[slot].bDeviceWasHere = false;
                        continue;
                    }
                }
                ProbeDevice(slot);
            }
            return ERROR_SUCCESS;
        },
        ERROR_SUCCESS);
}
