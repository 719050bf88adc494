#include "dac/StreamWorker.h"

#include <memory>
#include <string>

#include "core/CoreExports.h"
#include "core/Transfer.h"
#include "dac/StreamOutput.h"
#include "dac/StreamQueue.h"
#include "support/PerformanceCounter.h"

namespace {

HANDLE AsHandle(uint64_t value) { return reinterpret_cast<HANDLE>(value); }
uint64_t HandleValue(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

// How often a waiting worker looks whether its device was lost.
constexpr DWORD LostStreamCheckMs = 100;

// Neither open nor closing: the device was lost (and the slot may hold another
// device by now), so no block of this stream may go out any more.
bool StreamLost(const TDeviceData& device) { return !device.bDACOpen && !device.bDACClosing; }

// How long a worker that found the queue empty looks for new blocks before it
// sleeps: a wake-up costs the frame that makes it more than this looking costs
// while frames keep coming.
constexpr int64_t QueueLookMicroseconds = 50;

}  // namespace

bool TDACWorker::AwaitBlocks(TDeviceData& device) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const int64_t lookEnd = PerformanceCounter() + frequency.QuadPart * QueueLookMicroseconds / 1000000;
    bool due = false;
    while (lookFirst_ && !(due = QueuedDACBlocks(device) != 0 || Terminated()) && PerformanceCounter() < lookEnd)
        Sleep(0);
    if (!due && StartWaiting(device)) {
        const DWORD waited = WaitForSingleObject(AsHandle(device.hDACDataSem), LostStreamCheckMs);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT) return false;
    }
    lookFirst_ = PerformanceCounter() < lookEnd;
    return true;
}

void WakeDACWorker(const TDeviceData& device) { ReleaseSemaphore(AsHandle(device.hDACDataSem), 1, nullptr); }

// The worker writes the queued blocks one after the other and sleeps on
// hDACDataSem only when it finds the queue empty; a frame that queues blocks
// then wakes it, and a close always does. It ends when it finds the queue
// empty after a close has queued the end of the stream and sent the terminate
// request (every block sent first), at once while bDACAborting is set, or by
// itself within LostStreamCheckMs once its device was lost; then it drops
// what is left unsent and closes the queue's semaphore, and its thread
// ends (giving back its reference on the library).
DWORD TDACWorker::Run() {
    TDeviceData& device = DeviceTable[Index];
    const auto slot = static_cast<uint32_t>(Index);
    int64_t prefill = DACPrefillBytes;
    std::string block;
    try {
        for (;;) {
            if (device.bDACAborting || StreamLost(device)) break;
            // A close queues the end of the stream before it terminates the worker.
            const bool closed = Terminated();
            if (!TakeNextBlock(device, block)) {
                if (closed || !AwaitBlocks(device)) break;
                continue;
            }
            // A lost block is not retried: the stream goes on with the next one.
            uint32_t transferred = 0;
            DeviceBulkOut(slot, PipeEP2Out, block.data(), static_cast<uint32_t>(block.size()), &transferred);
            if (prefill > 0) {
                prefill -= static_cast<int64_t>(block.size());
                if (prefill <= 0) {
                    prefill = 0;
                    // Also while a close waits for this worker; 183 when the caller started it.
                    if (!StreamLost(device)) SendStreamStart(slot);
                }
            }
        }
    } catch (...) {
        // Leaves the loop; the stream ends as below.
    }
    {
        const TQueueHold hold(device);
        DropQueuedBlocks(device);
        CloseHandle(AsHandle(device.hDACDataSem));
        device.hDACDataSem = 0;
    }
    device.bDACClosing = false;
    device.bDACAborting = false;
    device.bDACStarted = false;
    return 0;
}

bool StartDACWorker(uint32_t DeviceIndex) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    auto worker = std::make_unique<TDACWorker>();  // suspended
    worker->Index = static_cast<int32_t>(DeviceIndex);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, DACSemaphoreMaximum, nullptr);
    if (!semaphore) return false;  // the worker, never started, ends without running its body
    {
        const TQueueHold hold(device);  // a frame of a lost stream may still be on its way
        device.hDACDataSem = HandleValue(semaphore);
    }
    device.WorkerThread = worker.release();
    device.WorkerThread->Start();
    return true;
}

void EndDACWorker(uint32_t DeviceIndex) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    device.WorkerThread->Terminate();  // before the wake-up, so the worker finds it set
    {
        const TQueueHold hold(device);
        if (hold.Open()) WakeDACWorker(device);  // else the worker has ended already
    }
    device.WorkerThread->WaitFor();
    delete device.WorkerThread;
    device.WorkerThread = nullptr;
}

void DiscardLostStream(uint32_t DeviceIndex) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    if (!device.WorkerThread) return;
    device.bDACAborting = true;
    EndDACWorker(DeviceIndex);
    device.bDACAborting = false;  // also when the worker had already ended by itself
    const TQueueHold hold(device);  // a frame may still be on its way
    DropFrameBlocks(device);
}
