#include "core/SlotAccess.h"

#include <atomic>
#include <optional>
#include <vector>

#include "core/DeviceTable.h"
#include "core/PendingTransfers.h"
#include "core/WinUSB.h"

namespace {

struct SlotUse {
    std::mutex Lock;  // guards Leases, Retired and the changes of Occupancy
    unsigned Leases = 0;
    std::vector<SlotHandles> Retired;  // taken out of the slot, waiting for the last lease
    std::atomic<uint64_t> Occupancy{0};
    std::mutex InitLock;
};

SlotUse Uses[MaxDevices];
std::atomic<uint64_t> LastOccupancy{0};

void CloseHandles(const SlotHandles& handles) {
    if (handles.bCyUSB) {
        CloseHandle(reinterpret_cast<HANDLE>(handles.Handle));
        return;
    }
    if (WinUSB.Free) WinUSB.Free(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handles.Handle));
    CloseHandle(reinterpret_cast<HANDLE>(handles.hWinUSBFile));
}

SlotHandles HandlesOf(uint32_t slot) {
    const TDeviceData& device = DeviceTable[slot];
    return {device.Handle.load(), device.hWinUSBFile, device.bCyUSB, Uses[slot].Occupancy.load()};
}

// Takes the handles out of the slot (only those of `occupancy`, when given),
// cancels what runs on them and closes them, or leaves that to the last lease.
bool Release(uint32_t slot, std::optional<uint64_t> occupancy, bool markLost) {
    SlotHandles taken;
    bool leased = false;
    {
        std::lock_guard lock(Uses[slot].Lock);
        TDeviceData& device = DeviceTable[slot];
        taken = HandlesOf(slot);
        if (taken.Handle == 0 || (occupancy && *occupancy != taken.Occupancy)) return false;
        // Marked lost before the handles leave, so the scan never sees the slot free.
        if (markLost) device.bDeviceWasHere = true;
        Uses[slot].Occupancy = 0;
        device.Handle = 0;
        device.hWinUSBFile = 0;
        leased = Uses[slot].Leases != 0;
        if (leased) Uses[slot].Retired.push_back(taken);
    }
    if (leased)
        CancelOccupancyTransfers(taken.Occupancy);
    else
        CloseHandles(taken);
    return true;
}

}  // namespace

SlotLease::SlotLease(uint32_t slot) : slot_(slot) {
    std::lock_guard lock(Uses[slot].Lock);
    handles_ = HandlesOf(slot);
    if (handles_.Handle != 0) ++Uses[slot].Leases;
}

SlotLease::~SlotLease() {
    if (handles_.Handle == 0) return;
    std::vector<SlotHandles> retired;
    {
        std::lock_guard lock(Uses[slot_].Lock);
        if (--Uses[slot_].Leases == 0) retired.swap(Uses[slot_].Retired);
    }
    for (const SlotHandles& handles : retired) CloseHandles(handles);
}

bool SlotLease::Current() const { return handles_.Handle != 0 && Uses[slot_].Occupancy == handles_.Occupancy; }

void InstallSlotHandles(uint32_t slot, const SlotHandles& handles) {
    std::lock_guard lock(Uses[slot].Lock);
    TDeviceData& device = DeviceTable[slot];
    device.hWinUSBFile = handles.hWinUSBFile;
    device.bCyUSB = handles.bCyUSB;
    Uses[slot].Occupancy = ++LastOccupancy;
    device.Handle = handles.Handle;
}

bool ReleaseSlotHandles(uint32_t slot) { return Release(slot, std::nullopt, false); }

bool ReleaseLostHandles(const SlotLease& lease) { return Release(lease.Slot(), lease.Handles().Occupancy, true); }

std::mutex& SlotInitMutex(uint32_t slot) { return Uses[slot].InitLock; }

std::recursive_mutex& TableMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
