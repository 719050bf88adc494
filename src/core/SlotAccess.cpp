#include "core/SlotAccess.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "core/DeviceTable.h"
#include "core/PendingTransfers.h"
#include "core/WinUSB.h"

namespace {

// A lease counts itself in Leases and then reads Current; a release clears
// Current and then reads Leases. Both in sequentially consistent order, so
// either the lease sees the slot empty or the release sees the lease, and the
// handles it retires are closed by whoever brings Leases back to 0. One cache
// line or more each, so leases on different slots never write a shared line.
struct alignas(64) SlotUse {
    std::mutex Lock;  // guards Retired and the changes of the slot's handles
    std::atomic<unsigned> Leases{0};
    std::atomic<const SlotHandles*> Current{nullptr};  // what the slot holds; unchanged while held
    std::vector<std::unique_ptr<const SlotHandles>> Retired;  // taken out, waiting for the last lease
    std::atomic<bool> HasRetired{false};
    std::atomic<uint64_t> Occupancy{0};
};

// Never destroyed, like the device table: the unload work that empties the
// slots may run after the static destructors when the process exits.
union SlotUseStorage {
    SlotUseStorage() : Slots{} {}
    ~SlotUseStorage() {}
    SlotUse Slots[MaxDevices];
};

__attribute__((init_priority(101))) SlotUseStorage Storage;
SlotUse (&Uses)[MaxDevices] = Storage.Slots;
std::atomic<uint64_t> LastOccupancy{0};

void CloseHandles(const SlotHandles& handles) {
    if (handles.bCyUSB) {
        CloseHandle(reinterpret_cast<HANDLE>(handles.Handle));
        return;
    }
    // The interface handle is freed before the file it sits on is closed.
    if (WinUSB.Free) WinUSB.Free(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handles.Handle));
    CloseHandle(reinterpret_cast<HANDLE>(handles.hWinUSBFile));
}

using TRetired = std::vector<std::unique_ptr<const SlotHandles>>;

// Lock held: the retired handles, taken out for closing once no lease is left.
TRetired TakeRetiredIfUnleased(SlotUse& use) {
    TRetired retired;
    if (use.Leases.load() != 0) return retired;
    retired.swap(use.Retired);
    use.HasRetired = false;
    return retired;
}

void CloseAll(const TRetired& retired) {
    for (const auto& handles : retired) CloseHandles(*handles);
}

// Ends one lease; the last one closes what was retired meanwhile.
void DropLease(SlotUse& use) {
    if (use.Leases.fetch_sub(1) != 1 || !use.HasRetired.load()) return;
    TRetired retired;
    {
        std::lock_guard lock(use.Lock);
        retired = TakeRetiredIfUnleased(use);
    }
    CloseAll(retired);
}

// Takes the handles out of the slot (only those of `occupancy`, when given),
// cancels what runs on them and closes them, or leaves that to the last lease.
bool Release(uint32_t slot, std::optional<uint64_t> occupancy, bool markLost) {
    SlotUse& use = Uses[slot];
    uint64_t takenOccupancy;
    TRetired unleased;
    {
        std::lock_guard lock(use.Lock);
        TDeviceData& device = DeviceTable[slot];
        const SlotHandles* taken = use.Current.load();
        if (!taken || (occupancy && *occupancy != taken->Occupancy)) return false;
        takenOccupancy = taken->Occupancy;
        // Marked lost before the handles leave, so the scan never sees the slot free.
        if (markLost) device.bDeviceWasHere = true;
        use.Occupancy = 0;
        device.Handle = 0;
        device.hWinUSBFile = 0;
        device.bDIOOpen = false;  // the digital stream goes with its device
        use.Retired.emplace_back(taken);
        use.HasRetired = true;
        use.Current = nullptr;
        unleased = TakeRetiredIfUnleased(use);
    }
    if (unleased.empty())
        CancelOccupancyTransfers(slot, takenOccupancy);
    else
        CloseAll(unleased);
    return true;
}

}  // namespace

SlotLease::SlotLease(uint32_t slot) : slot_(slot) {
    SlotUse& use = Uses[slot];
    use.Leases.fetch_add(1);
    if (const SlotHandles* current = use.Current.load())
        handles_ = *current;
    else
        DropLease(use);
}

SlotLease::~SlotLease() {
    if (handles_.Handle != 0) DropLease(Uses[slot_]);
}

bool SlotLease::Current() const { return handles_.Handle != 0 && Uses[slot_].Occupancy == handles_.Occupancy; }

void InstallSlotHandles(uint32_t slot, const SlotHandles& handles) {
    SlotUse& use = Uses[slot];
    std::lock_guard lock(use.Lock);
    TDeviceData& device = DeviceTable[slot];
    device.hWinUSBFile = handles.hWinUSBFile;
    device.bCyUSB = handles.bCyUSB;
    const uint64_t occupancy = ++LastOccupancy;
    use.Occupancy = occupancy;
    use.Current = new SlotHandles{handles.Handle, handles.hWinUSBFile, handles.bCyUSB, occupancy};
    device.Handle = handles.Handle;
}

bool ReleaseSlotHandles(uint32_t slot) { return Release(slot, std::nullopt, false); }

bool ReleaseLostHandles(const SlotLease& lease) { return Release(lease.Slot(), lease.Handles().Occupancy, true); }

std::recursive_mutex& TableMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
