// Pulse-width measurement: starting, fetching from and stopping the monitor.
#include "dio/PulseWidthMonitor.h"

#include <utility>

#include "core/CoreExports.h"
#include "dio/Counters.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"
#include "support/MutexLock.h"

namespace {

// A monitor's mutex, held for one scope.
using TListLock = TMutexLock;

// The results of a read that say the device is gone from the slot: unplugged,
// marked lost, or closed.
bool DeviceGone(uint32_t result) {
    return result == ERROR_FILE_NOT_FOUND || result == ERROR_INVALID_HANDLE || result == ERROR_DEVICE_NOT_CONNECTED ||
           result == ERROR_DEVICE_REMOVED;
}

// Reads every count into `snapshot`; a failed read leaves it as it was. The
// size is the snapshot's own, so a slot that was given another device meanwhile
// can never overrun it.
uint32_t ReadSnapshot(uint32_t DeviceIndex, std::vector<uint16_t>& snapshot) {
    auto size = static_cast<uint32_t>(snapshot.size() * sizeof(uint16_t));
    return GenericVendorRead(DeviceIndex, VR_CTRReadAll, 0, 0, &size, snapshot.data());
}

// Takes the slot's monitor out of the slot and frees it; freeing waits for its body.
void FreeMonitor(TDeviceData& device) { delete std::exchange(device.CtrMonitorThread, nullptr); }

// Builds and starts a monitor of a resolved slot with counters; false, with
// nothing left behind, when its mutex cannot be made.
bool StartMonitor(uint32_t DeviceIndex) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    std::vector<uint16_t> entries(CountersPerBlock * device.Counters, 0);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (!mutex) return false;
    TCtrMonitorThread* monitor = nullptr;
    try {
        monitor = new TCtrMonitorThread();  // suspended
    } catch (...) {
        CloseHandle(mutex);
        throw;
    }
    monitor->DI = DeviceIndex;
    monitor->hListMutex = mutex;
    monitor->MeasuredPulseWidth = std::move(entries);
    device.CtrMonitorThread = monitor;
    monitor->Start();
    return true;
}

}  // namespace

TCtrMonitorThread::~TCtrMonitorThread() {
    Terminate();
    WaitFor();
    CloseHandle(hListMutex);
}

// Polls without pause. X and Y always hold the two latest readings; a count
// equal in both is stored. Read errors are not reported, but the monitor ends
// once its device has left the slot.
DWORD TCtrMonitorThread::Run() {
    const size_t entries = MeasuredPulseWidth.size();
    std::vector<uint16_t> x(entries), y(entries);
    if (DeviceGone(ReadSnapshot(DI, y))) return 0;
    bool intoX = true;
    for (;;) {
        const uint32_t result = ReadSnapshot(DI, intoX ? x : y);
        intoX = !intoX;
        {
            TListLock lock(hListMutex);
            for (size_t i = 0; i < entries; ++i)
                if (x[i] == y[i]) MeasuredPulseWidth[i] = x[i];
        }
        if (Terminated() || DeviceGone(result)) return 0;
    }
}

// An exception while the monitor is built gives 1359 and leaves the slot without one.
uint32_t CTR_StartMeasuringPulseWidth(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounterDevice(DeviceIndex)) return result;
        FreeMonitor(DeviceTable[DeviceIndex]);
        return StartMonitor(DeviceIndex) ? ERROR_SUCCESS : ERROR_INTERNAL_ERROR;
    });
}

uint32_t CTR_StopMeasuringPulseWidth(uint32_t DeviceIndex) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounterDevice(DeviceIndex)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        if (!device.CtrMonitorThread) return ERROR_FILE_NOT_FOUND;
        FreeMonitor(device);
        return ERROR_SUCCESS;
    });
}

// A fault storing the first 0 through pWidth gives 998, any later exception 1359.
uint32_t CTR_GetPulseWidthMeasurement(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t* pWidth) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounterDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pWidth)) return result;
        if (uint32_t result = SplitCounterIndex(DeviceIndex, Counter, Block)) return result;
        TCtrMonitorThread* monitor = DeviceTable[DeviceIndex].CtrMonitorThread;
        if (!monitor) return ERROR_FILE_NOT_FOUND;
        // A monitor started for a device with fewer blocks than the slot now holds.
        const size_t entry = Block * CountersPerBlock + Counter;
        if (entry >= monitor->MeasuredPulseWidth.size()) return ERROR_INVALID_ADDRESS;
        if (uint32_t result = NoAccessOnFault([&] { WriteCallerValue(pWidth, uint16_t{0}); })) return result;
        uint16_t width = 0;
        {
            TListLock lock(monitor->hListMutex);
            width = std::exchange(monitor->MeasuredPulseWidth[entry], uint16_t{0});
        }
        WriteCallerValue(pWidth, width);
        return width == 0 ? ERROR_NO_DATA_DETECTED : ERROR_SUCCESS;
    });
}
