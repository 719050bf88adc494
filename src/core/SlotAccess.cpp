/*
 * Lets a device's handles be taken out of a slot while transfers still use them. A lease copies
 * the handles and counts itself under the slot's lock. ReleaseSlotHandles empties the slot under
 * that lock, then closes the handles itself or, when leases exist, parks them for the last lease's
 * destructor to close.
 */
#include "core/SlotAccess.h"

#include <vector>

#include "core/DeviceTable.h"
#include "core/WinUSB.h"

namespace {

struct SlotUse {
    std::mutex Lock;  // guards Leases and Retired
    unsigned Leases = 0;
    // Can hold more than one set: a slot may be refilled and emptied again while an old lease
    // lives. The count is per slot, so leases on newer handles also delay the older ones.
    std::vector<SlotHandles> Retired;  // taken out of the slot, waiting for the last lease
    std::mutex InitLock;
};

SlotUse Uses[MaxDevices];

void CloseHandles(const SlotHandles& handles) {
    if (handles.bCyUSB) {
        CloseHandle(reinterpret_cast<HANDLE>(handles.Handle));
        return;
    }
    // The interface handle is freed before the file it sits on is closed.
    if (WinUSB.Free) WinUSB.Free(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handles.Handle));
    CloseHandle(reinterpret_cast<HANDLE>(handles.hWinUSBFile));
}

}  // namespace

SlotLease::SlotLease(uint32_t slot) : slot_(slot) {
    std::lock_guard lock(Uses[slot].Lock);
    TDeviceData& device = DeviceTable[slot];
    handles_ = {device.Handle.load(), device.hWinUSBFile, device.bCyUSB};
    // An empty slot is not counted; the destructor tests the same copied Handle, so the count
    // stays balanced.
    if (handles_.Handle != 0) ++Uses[slot].Leases;
}

SlotLease::~SlotLease() {
    if (handles_.Handle == 0) return;
    std::vector<SlotHandles> retired;
    {
        std::lock_guard lock(Uses[slot_].Lock);
        // Swapped out under the lock and closed after it, so closing never holds up another lease.
        if (--Uses[slot_].Leases == 0) retired.swap(Uses[slot_].Retired);
    }
    for (const SlotHandles& handles : retired) CloseHandles(handles);
}

void InstallSlotHandles(uint32_t slot, const SlotHandles& handles) {
    std::lock_guard lock(Uses[slot].Lock);
    TDeviceData& device = DeviceTable[slot];
    device.hWinUSBFile = handles.hWinUSBFile;
    device.bCyUSB = handles.bCyUSB;
    device.Handle = handles.Handle;
}

bool ReleaseSlotHandles(uint32_t slot) {
    SlotHandles taken;
    {
        std::lock_guard lock(Uses[slot].Lock);
        TDeviceData& device = DeviceTable[slot];
        taken = {device.Handle.load(), device.hWinUSBFile, device.bCyUSB};
        if (taken.Handle == 0) return false;
        device.Handle = 0;
        device.hWinUSBFile = 0;
        if (Uses[slot].Leases != 0) {
            Uses[slot].Retired.push_back(taken);
            return true;
        }
    }
    CloseHandles(taken);
    return true;
}

std::mutex& SlotInitMutex(uint32_t slot) { return Uses[slot].InitLock; }

std::recursive_mutex& TableMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
