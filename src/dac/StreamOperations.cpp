// The output stream: open, frames, start, interlock and close. Frames are
// cut into blocks for the device's worker, which writes them to pipe 0x02.
#include <mutex>
#include <string>

#include "core/CoreExports.h"
#include "dac/StreamOutput.h"
#include "dac/StreamQueue.h"
#include "dac/StreamWorker.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

// Serializes the opens and closes of one slot's stream, so no two of them
// start or free its worker at once.
std::mutex StreamLifeMutexes[MaxDevices];

// The prologue, the capability test and the test for an open stream.
uint32_t OpenStream(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenStreamDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bDACOpen ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

bool StreamBusy(const TDeviceData& device) { return device.bDACOpen || device.bDACClosing; }

uint32_t QueueFrameWords(uint32_t DeviceIndex, uint32_t FramePoints, const uint16_t* pFrameData,
                         TFrameWords form) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStream(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pFrameData)) return result;
        if (FramePoints == 0) return ERROR_INVALID_PARAMETER;
        if (FramePoints > DACMaxFramePoints) return ERROR_OUTOFMEMORY;
        TDeviceData& device = DeviceTable[DeviceIndex];
        if (QueuedDACBlocks(device) > DACQueueLimit) return ERROR_NOT_READY;
        const auto wordsPerPoint = static_cast<size_t>(device.DACsUsed);
        return NoAccessOnFault([&] { QueueFrame(device, pFrameData, FramePoints * wordsPerPoint, wordsPerPoint, form); });
    });
}

// Ends and frees the worker however a close leaves, so the worker always ends.
class TWorkerEnding {
public:
    explicit TWorkerEnding(uint32_t DeviceIndex) : slot_(DeviceIndex) {}
    ~TWorkerEnding() { EndDACWorker(slot_); }
    TWorkerEnding(const TWorkerEnding&) = delete;
    TWorkerEnding& operator=(const TWorkerEnding&) = delete;

private:
    uint32_t slot_;
};

// The close operations: the stream is marked closing before it stops being
// open, so it is busy throughout; they return once the worker has ended.
uint32_t CloseStream(uint32_t DeviceIndex, TStreamEnd end) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStreamDevice(DeviceIndex)) return result;
        std::lock_guard life(StreamLifeMutexes[DeviceIndex]);
        TDeviceData& device = DeviceTable[DeviceIndex];
        if (!device.bDACOpen) return ERROR_FILE_NOT_FOUND;
        device.bDACClosing = true;
        device.bDACOpen = false;
        const TWorkerEnding ending(DeviceIndex);
        QueueStreamEnd(device, end);
        return ERROR_SUCCESS;
    });
}

}  // namespace

uint32_t DACOutputOpen(uint32_t DeviceIndex, double* pClockHz) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStreamDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pClockHz)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        // Busy at once while a close runs; tested again under the lock, since a
        // close whose worker has ended may still be freeing it.
        if (StreamBusy(device)) return ERROR_TOO_MANY_OPEN_FILES;
        std::lock_guard life(StreamLifeMutexes[DeviceIndex]);
        if (StreamBusy(device)) return ERROR_TOO_MANY_OPEN_FILES;
        if (uint32_t result = GenericVendorWrite(DeviceIndex, VR_DACStreamControl, DACStreamReset, 0, 0, nullptr))
            return result;
        if (uint32_t result = GenericVendorWrite(DeviceIndex, VR_DACStreamSetup, 0, 0, 0, nullptr)) return result;
        if (uint32_t result = SendStreamDivisor(DeviceIndex, pClockHz)) return result;
        DiscardLostStream(DeviceIndex);
        device.bDACOpen = true;  // before the worker runs, which ends on a stream neither open nor closing
        if (!StartDACWorker(DeviceIndex)) {
            device.bDACOpen = false;
            return ERROR_OUTOFMEMORY;
        }
        return ERROR_SUCCESS;
    });
}

void FreeLostStreamWorker(uint32_t DeviceIndex) {
    std::lock_guard life(StreamLifeMutexes[DeviceIndex]);
    if (!StreamBusy(DeviceTable[DeviceIndex])) DiscardLostStream(DeviceIndex);
}

uint32_t DACOutputSetCount(uint32_t DeviceIndex, uint32_t ChannelCount) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStream(DeviceIndex)) return result;
        if (ChannelCount == 0) return ERROR_INVALID_PARAMETER;
        if (ChannelCount > DACMaxChannels) return ERROR_OUTOFMEMORY;
        DeviceTable[DeviceIndex].DACsUsed = static_cast<int32_t>(ChannelCount);
        return ERROR_SUCCESS;
    });
}

uint32_t DACOutputFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData) {
    return QueueFrameWords(DeviceIndex, FramePoints, pFrameData, TFrameWords::Flagged);
}

uint32_t DACOutputFrameRaw(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData) {
    return QueueFrameWords(DeviceIndex, FramePoints, pFrameData, TFrameWords::Raw);
}

uint32_t SendStreamStart(uint32_t DeviceIndex) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    if (device.bDACStarted) return ERROR_ALREADY_EXISTS;
    const uint32_t result = GenericVendorWrite(DeviceIndex, VR_DACStreamControl, DACStreamGo, 0, 0, nullptr);
    if (result == ERROR_SUCCESS) device.bDACStarted = true;
    return result;
}

uint32_t DACOutputStart(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStream(DeviceIndex)) return result;
        return SendStreamStart(DeviceIndex);
    });
}

uint32_t DACOutputSetInterlock(uint32_t DeviceIndex, uint32_t bInterlock) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStream(DeviceIndex)) return result;
        const uint16_t value = bInterlock ? DACStreamInterlock : 0;
        return GenericVendorWrite(DeviceIndex, VR_DACStreamControl, value, 0, 0, nullptr);
    });
}

uint32_t DACOutputClose(uint32_t DeviceIndex) { return CloseStream(DeviceIndex, TStreamEnd::Marked); }

uint32_t DACOutputCloseNoEnd(uint32_t DeviceIndex) { return CloseStream(DeviceIndex, TStreamEnd::Unmarked); }

uint32_t DACOutputAbort(uint32_t) {
    return UnguardedExport([] { return static_cast<uint32_t>(ERROR_NOT_SUPPORTED); });
}

uint32_t DACOutputStatus(uint32_t) {
    return UnguardedExport([] { return static_cast<uint32_t>(ERROR_NOT_SUPPORTED); });
}
