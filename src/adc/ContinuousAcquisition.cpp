// Continuous acquisition: starting and ending the two threads of a device and
// reading the state of their ring.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "adc/AcquisitionClaim.h"
#include "adc/AnalogDevice.h"
#include "adc/BulkAcquisition.h"
#include "adc/ContBufThreads.h"
#include "core/CoreExports.h"
#include "core/PendingTransfers.h"
#include "core/SlotClaim.h"
#include "core/Transfer.h"
#include "dio/ClockDivisors.h"

namespace {

// Guards the slot's two thread fields, so that a debug call on one thread
// never uses threads that an end on another is freeing.
std::mutex& ContinuousLock(uint32_t DeviceIndex) {
    static std::mutex locks[MaxDevices];
    return locks[DeviceIndex];
}

// The two threads of one acquisition; ended and freed when this goes.
class TContAcquisition {
public:
    TContAcquisition() = default;
    TContAcquisition(const TContAcquisition&) = delete;
    TContAcquisition& operator=(const TContAcquisition&) = delete;

    // Takes the slot's threads out of it; slot lock held.
    static TContAcquisition TakeFrom(TDeviceData& device) {
        TContAcquisition acquisition;
        acquisition.Reader.reset(device.ADCContAcqWorker);
        acquisition.Ring.reset(device.ADCContBufWorker);
        acquisition.bReaderStarted = acquisition.bRingStarted = acquisition.Reader && acquisition.Ring;
        device.ADCContAcqWorker = nullptr;
        device.ADCContBufWorker = nullptr;
        return acquisition;
    }

    TContAcquisition(TContAcquisition&& other) noexcept
        : Reader(std::move(other.Reader)),
          Ring(std::move(other.Ring)),
          bReaderStarted(std::exchange(other.bReaderStarted, false)),
          bRingStarted(std::exchange(other.bRingStarted, false)) {}

    // Makes both threads and their ring, not yet started.
    void Create(uint32_t BytesPerBuf, uint32_t BaseBufCount, PContCallback Callback, uint32_t Context) {
        Reader = std::make_unique<TADCContAcqWorker>();
        Ring = std::make_unique<TADCContBufWorker>(BytesPerBuf, BaseBufCount, Callback, Context);
        Ring->MyAcqThread = Reader.get();
        Reader->MyBufThread = Ring.get();
    }

    // Starts the reader and waits until it has sent its start request (or
    // ended); then, when the device took the request, the callback thread.
    // Returns the request's result: on a failure the reader has ended and the
    // callback thread never ran.
    uint32_t Start() {
        Reader->Start();
        bReaderStarted = true;
        const HANDLE started[] = {Reader->Handle(), Reader->hStartEvent};
        WaitForMultipleObjects(2, started, FALSE, INFINITE);
        CloseHandle(Reader->hStartEvent);
        Reader->hStartEvent = nullptr;
        if (uint32_t result = Reader->StartResult) return result;
        Ring->Start();
        bRingStarted = true;
        return ERROR_SUCCESS;
    }

    // Hands both threads to the slot; slot lock held.
    void GiveTo(TDeviceData& device) {
        device.ADCContAcqWorker = Reader.release();
        device.ADCContBufWorker = Ring.release();
        bReaderStarted = bRingStarted = false;
    }

    explicit operator bool() const { return bReaderStarted && bRingStarted; }
    TADCContAcqWorker& AcqThread() const { return *Reader; }

    // Ends the reader (its read in progress is cancelled; its stop, status
    // request and drain still go out), and only then signals the end to the
    // callback thread, so every slot read reaches the callback before the
    // final call. Returns the reader's IOStatus, read once it has ended.
    uint32_t Stop() {
        if (bReaderStarted) {
            Reader->Terminate();
            CancelWorkerTransfers(*Reader);
            Reader->WaitFor();
            bReaderStarted = false;
        }
        if (bRingStarted) {
            Ring->SignalEnd();
            Ring->WaitFor();
            bRingStarted = false;
        }
        return Reader ? Reader->IOStatus.load() : ERROR_SUCCESS;
    }

    ~TContAcquisition() { Stop(); }

private:
    std::unique_ptr<TADCContAcqWorker> Reader;
    std::unique_ptr<TADCContBufWorker> Ring;
    bool bReaderStarted = false;
    bool bRingStarted = false;
};

struct TPacing {
    bool bClocked = false;
    double* pHz = nullptr;
};

uint32_t StartContinuous(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount, uint32_t Context,
                         PContCallback Callback, TPacing Pacing) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(Callback)) return result;
        // A size of 0 would make every read ask for nothing, in a loop that never waits.
        if (BufSize == 0 || BufSize % ContBufSizeUnit != 0) return ERROR_INVALID_USER_BUFFER;
        if (BufSize > MaxBulkBytes) return ERROR_INVALID_PARAMETER;
        if (uint64_t{BufSize} * BaseBufCount > MaxBulkBytes) return ERROR_OUTOFMEMORY;
        std::lock_guard lock(ContinuousLock(DeviceIndex));
        TDeviceData& device = DeviceTable[DeviceIndex];
        TAcquisitionClaim claim(DeviceIndex, TAcquisition::Continuous);
        if (!claim) return ERROR_TOO_MANY_OPEN_FILES;
        uint16_t divisorA = 0;
        uint16_t divisorB = 0;
        if (Pacing.bClocked) {
            // A rate the divisor search has no divisors for is refused as a missing one is.
            if (!Pacing.pHz || !CalcClockDivisors(Pacing.pHz, &divisorA, &divisorB, device.RootClock))
                return ERROR_INVALID_PARAMETER;
            // Modes without a count: the pacing counters halt until the clocked start.
            CTR_8254Mode(DeviceIndex, 0, 1, 2);
            CTR_8254Mode(DeviceIndex, 0, 2, 3);
        }
        TContAcquisition acquisition;
        acquisition.Create(BufSize, BaseBufCount, Callback, Context);
        TADCContAcqWorker& reader = acquisition.AcqThread();
        reader.DI = DeviceIndex;
        reader.TargetPipe = PipeEP6In;
        reader.bCounterControl = Pacing.bClocked;
        reader.DivisorA = divisorA;
        reader.DivisorB = divisorB;
        // A refused start ends and frees both threads and the ring here.
        if (uint32_t result = acquisition.Start()) return result;
        acquisition.GiveTo(device);
        claim.Keep();  // given back by ADC_BulkContinuousEnd
        FreeIdleADCWorker(DeviceIndex);
        return ERROR_SUCCESS;
    });
}

}  // namespace

uint32_t ADC_BulkContinuousCallbackStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount,
                                         uint32_t Context, PContCallback Callback) {
    return StartContinuous(DeviceIndex, BufSize, BaseBufCount, Context, Callback, {});
}

uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount,
                                                uint32_t Context, PContCallback Callback, double* pHz) {
    return StartContinuous(DeviceIndex, BufSize, BaseBufCount, Context, Callback, {true, pHz});
}

uint32_t ADC_BulkContinuousEnd(uint32_t DeviceIndex, uint32_t* pIOStatus) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = CheckDeviceIndex(DeviceIndex)) return result;
        // Ends and frees the slot's threads, then gives the pipe back; the reader's IOStatus.
        const auto endAcquisition = [&]() -> std::optional<uint32_t> {
            // The callback thread it waits for may run operations on the slot, also its initialization.
            EndSlotClaim(DeviceIndex);
            TContAcquisition acquisition = [&] {
                std::lock_guard lock(ContinuousLock(DeviceIndex));
                return TContAcquisition::TakeFrom(DeviceTable[DeviceIndex]);
            }();
            if (!acquisition) return std::nullopt;
            const uint32_t status = acquisition.Stop();
            ReleaseAcquisition(DeviceIndex, TAcquisition::Continuous);
            return status;
        };
        // A slot whose device is gone still gets its threads ended and freed.
        if (uint32_t result = EnsureDeviceOpen(DeviceIndex)) {
            endAcquisition();
            return result;
        }
        if (!DeviceTable[DeviceIndex].bADCBulk) return ERROR_BAD_TOKEN_TYPE;
        // Read after the reader ended: a failed stop-time status request or drain is reported.
        const std::optional<uint32_t> status = endAcquisition();
        if (!status) return ERROR_HANDLE_EOF;
        if (pIOStatus) WriteCallerValue(pIOStatus, *status);
        return ERROR_SUCCESS;
    });
}

uint32_t ADC_BulkContinuousDebug(uint32_t DeviceIndex, uint32_t* Blanks, uint32_t* Accessings, uint32_t* GotDatas) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(Blanks, Accessings, GotDatas)) return result;
        uint32_t counts[3] = {};
        {
            std::lock_guard lock(ContinuousLock(DeviceIndex));
            const TDeviceData& device = DeviceTable[DeviceIndex];
            if (!device.ADCContAcqWorker || !device.ADCContBufWorker) return ERROR_HANDLE_EOF;
            device.ADCContBufWorker.load()->GetDebugStats(counts[0], counts[1], counts[2]);
        }
        WriteCallerValue(Blanks, counts[0]);
        WriteCallerValue(Accessings, counts[1]);
        WriteCallerValue(GotDatas, counts[2]);
        return ERROR_SUCCESS;
    });
}
