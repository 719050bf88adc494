// Bulk acquisition and the busy rules it shares with continuous acquisition.
// ADCWorker is only read and replaced under the slot's worker lock, so a
// worker is never freed while another caller's poll or abort still uses it.
#include "adc/BulkAcquisition.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "adc/AcquisitionClaim.h"
#include "adc/AnalogDevice.h"
#include "core/CoreExports.h"
#include "core/PendingTransfers.h"
#include "core/Transfer.h"

namespace {

// How long ADC_BulkAcquire polls for the worker's request to go out, about
// the longest a sample request takes, before it sleeps until then.
constexpr auto RequestPoll = std::chrono::milliseconds(1);

std::mutex& WorkerLock(uint32_t DeviceIndex) {
    static std::mutex locks[MaxDevices];
    return locks[DeviceIndex];
}

// Worker lock held.
bool WorkerRunning(const TDeviceData& device) { return device.ADCWorker && device.ADCWorker->BytesLeft != 0; }

// The exit value of a worker whose thread has ended.
std::optional<DWORD> EndedWith(TADCWorker& worker) {
    if (WaitForSingleObject(worker.Handle(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD exitValue = 0;
    GetExitCodeThread(worker.Handle(), &exitValue);
    return exitValue;
}

// The steps ADC_BulkPoll and ADC_BulkAbort share: prologue, capability, then
// `use` of the slot's worker (2 when there is none) under the worker lock.
template <class Use>
uint32_t WithWorker(uint32_t DeviceIndex, Use use) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        std::lock_guard lock(WorkerLock(DeviceIndex));
        TADCWorker* worker = DeviceTable[DeviceIndex].ADCWorker;
        if (!worker) return ERROR_FILE_NOT_FOUND;
        return use(*worker);
    });
}

}  // namespace

// ADC_BulkAbort cancels the read in progress. The claim on the pipe is given
// back before BytesLeft reads 0, so a new acquisition after a poll that saw 0
// is never refused.
DWORD TADCWorker::Run() {
    SetThreadPriority(Handle(), THREAD_PRIORITY_TIME_CRITICAL);
    if (!SendRequest()) return ERROR_SUCCESS;  // refused: never given to the slot
    DWORD exitValue;
    try {
        const CancellableTransfers cancellable(*this);
        exitValue = Acquire();
    } catch (...) {
        exitValue = ERROR_INTERNAL_ERROR;
    }
    if (bHoldsClaim) ReleaseAcquisition(DI, TAcquisition::Bulk);
    BytesLeft = 0;
    return exitValue;
}

// The result always reaches the caller, who waits for it.
bool TADCWorker::SendRequest() {
    uint32_t result;
    try {
        result = RequestSamples(DI, static_cast<uint32_t>(BytesLeft.load()) / 2);
    } catch (...) {
        result = ERROR_INTERNAL_ERROR;
    }
    Request_ = result;
    Request_.notify_one();
    return result == ERROR_SUCCESS;
}

// Polled first: a sleeping caller would take tens of µs to wake once it went out.
uint32_t TADCWorker::RequestResult() {
    const auto until = std::chrono::steady_clock::now() + RequestPoll;
    while (Request_ == RequestPending && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    Request_.wait(RequestPending);
    return Request_;
}

// Each piece is read straight into its place in the caller's buffer; the
// transfer answers 998 for a buffer that is not there. BytesLeft counts down
// with the pieces but is left to Run to set to 0, after the claim is given back.
DWORD TADCWorker::Acquire() {
    const uint32_t pieceSize = DeviceTable[DI].StreamingBlockSize;
    auto left = static_cast<uint32_t>(BytesLeft.load());
    do {
        if (bAbort) return ERROR_OPERATION_ABORTED;
        const uint32_t size = std::min(pieceSize, left);
        uint32_t received = 0;
        if (uint32_t result = DeviceBulkIn(DI, TargetPipe, pTar, size, &received)) return result;
        received = std::min(received, size);
        pTar += received;
        left -= received;
        if (left != 0) BytesLeft = static_cast<int32_t>(left);
    } while (left != 0);
    return ERROR_SUCCESS;
}

bool BulkAcquisitionRunning(uint32_t DeviceIndex) {
    std::lock_guard lock(WorkerLock(DeviceIndex));
    return WorkerRunning(DeviceTable[DeviceIndex]);
}

void FreeIdleADCWorker(uint32_t DeviceIndex) {
    std::unique_ptr<TADCWorker> idle;
    {
        std::lock_guard lock(WorkerLock(DeviceIndex));
        TDeviceData& device = DeviceTable[DeviceIndex];
        if (!device.ADCWorker || WorkerRunning(device)) return;
        idle.reset(device.ADCWorker);
        device.ADCWorker = nullptr;
    }  // freed here, outside the lock
}

uint32_t ADC_BulkAcquire(uint32_t DeviceIndex, uint32_t BufSize, void* pBuf) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        TAcquisitionClaim claim(DeviceIndex, TAcquisition::Bulk);
        if (!claim) return ERROR_TOO_MANY_OPEN_FILES;
        // An odd size would leave the worker waiting for a byte the device never sends.
        if (BufSize % 2 != 0 || BufSize > MaxBulkBytes || (!pBuf && BufSize != 0))
            return ERROR_INVALID_PARAMETER;
        auto worker = std::make_unique<TADCWorker>();
        worker->DI = DeviceIndex;
        worker->TargetPipe = PipeEP6In;
        worker->BytesLeft = static_cast<int32_t>(BufSize);
        worker->pTar = static_cast<uint8_t*>(pBuf);
        worker->bAbort = false;
        worker->bHoldsClaim = BufSize != 0;
        // The worker sends the request itself, so that the samples the device
        // gives back reach the thread that reads them.
        worker->Start();
        // Refused: the worker ends without reading, and an earlier idle one stays as it was.
        if (uint32_t result = worker->RequestResult()) return result;
        std::unique_ptr<TADCWorker> previous;
        {
            std::lock_guard lock(WorkerLock(DeviceIndex));
            previous.reset(device.ADCWorker);
            device.ADCWorker = worker.release();
            if (device.ADCWorker->bHoldsClaim) claim.Keep();
        }
        return ERROR_SUCCESS;  // `previous`, idle, is freed here, outside the lock
    });
}

uint32_t ADC_BulkPoll(uint32_t DeviceIndex, uint32_t* pBytesLeft) {
    return WithWorker(DeviceIndex, [&](TADCWorker& worker) -> uint32_t {
        if (uint32_t result = RequirePointers(pBytesLeft)) return result;
        if (auto exitValue = EndedWith(worker); exitValue && *exitValue != ERROR_SUCCESS) return *exitValue;
        WriteCallerValue(pBytesLeft, static_cast<uint32_t>(worker.BytesLeft.load()));
        return ERROR_SUCCESS;
    });
}

uint32_t ADC_BulkAbort(uint32_t DeviceIndex) {
    return WithWorker(DeviceIndex, [&](TADCWorker& worker) -> uint32_t {
        if (auto exitValue = EndedWith(worker)) return *exitValue;
        worker.bAbort = true;
        CancelWorkerTransfers(worker);  // a read the device never completes ends with 995
        return ERROR_SUCCESS;
    });
}

// Not offered: they answer 50 without looking at the device index.
uint32_t ADC_Start(void) {
    return UnguardedExport([]() -> uint32_t { return ERROR_NOT_SUPPORTED; });
}

uint32_t ADC_Stop(void) {
    return UnguardedExport([]() -> uint32_t { return ERROR_NOT_SUPPORTED; });
}

uint32_t ADC_BulkMode(void) {
    return UnguardedExport([]() -> uint32_t { return ERROR_NOT_SUPPORTED; });
}
