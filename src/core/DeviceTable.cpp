#include "core/DeviceTable.h"

#include "core/SlotAccess.h"

namespace {

// The slots are never destroyed: their managed fields are released by
// FinalizeCoreExports alone, also when the process exits with the library
// still loaded (static destructors may run before the unload work).
union TableStorage {
    constexpr TableStorage() : Slots{} {}
    ~TableStorage() {}
    TDeviceData Slots[MaxDevices];
};

// Constructed before every other static object and load constructor of the
// library, also where the compiler cannot initialize the strings at compile time.
__attribute__((init_priority(101))) TableStorage Storage;

}  // namespace

TDeviceData (&DeviceTable)[MaxDevices] = Storage.Slots;

namespace {

// Gives the memory back, not only the contents.
template <class Container>
void Release(Container& container) {
    Container().swap(container);
}

}  // namespace

void FinalizeCoreExports() {
    for (uint32_t slot = 0; slot < MaxDevices; ++slot) ReleaseSlotHandles(slot);  // WinUSB interface, then its file
    for (TDeviceData& device : DeviceTable) {
        Release(device.DevPath);
        Release(device.LastDIOData);
        Release(device.DACData);
        Release(device.DACSpareBlocks);
        Release(device.PendingDACData);
        Release(device.DACFreeBlocks);
        Release(device.FastITConfig);
        Release(device.FastITBakConfig);
        Release(device.QMR_FastConfig);
        Release(device.QMR_FastBakConfig);
    }
}
