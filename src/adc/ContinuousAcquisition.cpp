// Continuous acquisition: starting and ending the two threads of a device and
// reading the state of their ring.
#include <memory>
#include <mutex>

#include "adc/AnalogDevice.h"
#include "adc/BulkAcquisition.h"
#include "adc/ContBufThreads.h"
#include "core/CoreExports.h"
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
        acquisition.bStarted = acquisition.Reader && acquisition.Ring;
        device.ADCContAcqWorker = nullptr;
        device.ADCContBufWorker = nullptr;
        return acquisition;
    }

    TContAcquisition(TContAcquisition&& other) noexcept
        : Reader(std::move(other.Reader)), Ring(std::move(other.Ring)), bStarted(other.bStarted) {
        other.bStarted = false;
    }

    // Makes both threads and their ring, not yet started.
    void Create(uint32_t BytesPerBuf, uint32_t BaseBufCount, PContCallback Callback, uint32_t Context) {
        Reader = std::make_unique<TADCContAcqWorker>();
        Ring = std::make_unique<TADCContBufWorker>(BytesPerBuf, BaseBufCount, Callback, Context);
        Ring->MyAcqThread = Reader.get();
        Reader->MyBufThread = Ring.get();
    }

    // Starts the callback thread, then the reader, and waits until the reader
    // has sent its start request (or ended).
    void Start() {
        Ring->Start();
        Reader->Start();
        bStarted = true;
        const HANDLE started[] = {Reader->Handle(), Reader->hStartEvent};
        WaitForMultipleObjects(2, started, FALSE, INFINITE);
        CloseHandle(Reader->hStartEvent);
        Reader->hStartEvent = nullptr;
    }

    // Hands both threads to the slot; slot lock held.
    void GiveTo(TDeviceData& device) {
        device.ADCContAcqWorker = Reader.release();
        device.ADCContBufWorker = Ring.release();
        bStarted = false;
    }

    explicit operator bool() const { return bStarted; }
    TADCContAcqWorker& AcqThread() const { return *Reader; }

    // The reader ends after the read in progress and its stop, status and
    // drain; only then is the end signalled, so every slot it filled reaches
    // the callback before the final call.
    ~TContAcquisition() {
        if (bStarted) {
            Reader->Terminate();
            Reader->WaitFor();
            Ring->SignalEnd();
            Ring->WaitFor();
        }
        Reader.reset();
        Ring.reset();
    }

private:
    std::unique_ptr<TADCContAcqWorker> Reader;
    std::unique_ptr<TADCContBufWorker> Ring;
    bool bStarted = false;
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
        if (BulkAcquisitionRunning(DeviceIndex) || device.ADCContAcqWorker || device.ADCContBufWorker)
            return ERROR_TOO_MANY_OPEN_FILES;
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
        acquisition.Start();
        acquisition.GiveTo(device);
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
        const auto takeAcquisition = [&] {
            std::lock_guard lock(ContinuousLock(DeviceIndex));
            return TContAcquisition::TakeFrom(DeviceTable[DeviceIndex]);
        };
        // A slot whose device is gone still gets its threads ended and freed.
        if (uint32_t result = EnsureDeviceOpen(DeviceIndex)) {
            takeAcquisition();
            return result;
        }
        if (!DeviceTable[DeviceIndex].bADCBulk) return ERROR_BAD_TOKEN_TYPE;
        const TContAcquisition acquisition = takeAcquisition();
        if (!acquisition) return ERROR_HANDLE_EOF;
        // Read before the reader stops: a failed stop-time status or drain is not reported.
        if (pIOStatus) WriteCallerValue(pIOStatus, acquisition.AcqThread().IOStatus.load());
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
