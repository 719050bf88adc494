// Pulse-width measurement: starting, fetching from and stopping the monitor.
#include "dio/PulseWidthMonitor.h"

#include <utility>

#include "core/CoreExports.h"
#include "core/PendingTransfers.h"
#include "dio/Counters.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"
#include "support/MutexLock.h"

namespace {

// A monitor's mutex, held for one scope.
using TListLock = TMutexLock;

// After a failed reading: at most about 1000 readings a second while the device fails.
constexpr DWORD FailedReadPauseMs = 1;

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

// The read in progress is cancelled, so a stop never waits for a device that
// does not answer.
TCtrMonitorThread::~TCtrMonitorThread() {
    Terminate();
    CancelWorkerTransfers(*this);
    WaitFor();
    CloseHandle(hListMutex);
}

// Polls without pause while the reads succeed: a count equal in the two latest
// readings is stored. A failed reading stores nothing, is what the next fetch
// answers, and is followed by a pause, so a failing device is not flooded;
// the next two good readings start the comparison again. The monitor ends once
// its device has left the slot.
DWORD TCtrMonitorThread::Run() {
    const CancellableTransfers cancellable(*this);
    const size_t entries = MeasuredPulseWidth.size();
    std::vector<uint16_t> previous(entries), latest(entries);
    bool havePrevious = false;
    for (;;) {
        const uint32_t result = ReadSnapshot(DI, latest);
        {
            TListLock lock(hListMutex);
            LastReadResult = result;
            if (result == ERROR_SUCCESS && havePrevious)
                for (size_t i = 0; i < entries; ++i)
                    if (latest[i] == previous[i]) MeasuredPulseWidth[i] = latest[i];
        }
        if (Terminated() || DeviceGone(result)) return 0;
        havePrevious = result == ERROR_SUCCESS;
        if (havePrevious)
            previous.swap(latest);
        else
            Sleep(FailedReadPauseMs);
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
        uint32_t readResult = ERROR_SUCCESS;
        {
            TListLock lock(monitor->hListMutex);
            readResult = monitor->LastReadResult;
            if (readResult == ERROR_SUCCESS) width = std::exchange(monitor->MeasuredPulseWidth[entry], uint16_t{0});
        }
        if (readResult != ERROR_SUCCESS) return readResult;
        WriteCallerValue(pWidth, width);
        return width == 0 ? ERROR_NO_DATA_DETECTED : ERROR_SUCCESS;
    });
}
