// Continuous acquisition in the analog-input firmware: a start word, samples
// on pipe 0x86 while started, a stop word that leaves what the device still
// holds queued, and the status that tells how much that is.
#include <usbsim/models/AnalogInput.h>

#include "ByteOrder.h"

namespace usbsim {
namespace {

constexpr size_t StatusBytes = 4;
constexpr size_t ControlWordBytes = 4;

}  // namespace

bool AnalogInputModel::Streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

void AnalogInputModel::SetHeldAtStop(uint32_t count) {
    std::lock_guard lock(mutex_);
    heldAtStop_ = count;
}

void AnalogInputModel::Stream(uint32_t count) {
    std::lock_guard batch(streamMutex_);
    std::shared_ptr<SimDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (!streaming_) return;
        device = device_.lock();
    }
    QueueSamples(device, count);
}

std::optional<ControlReply> AnalogInputModel::ContinuousControl(const SetupPacket& setup, const Bytes& outData) {
    if (setup.bRequest == ClockedStartRequest && !setup.IsIn()) {
        std::lock_guard lock(mutex_);
        streaming_ = true;
        return ControlReply::Ack();
    }
    if (setup.bRequest != BulkInControlRequest) return std::nullopt;
    std::lock_guard batch(streamMutex_);
    std::shared_ptr<SimDevice> device;
    uint32_t held = 0;
    {
        std::lock_guard lock(mutex_);
        if (setup.IsIn())
            return ControlReply::Ack(LittleEndianBytes(static_cast<uint16_t>(heldBytesAtStop_), StatusBytes));
        const bool start = outData == LittleEndianBytes(ContinuousStartWord, ControlWordBytes);
        if (!start && outData != LittleEndianBytes(ContinuousStopWord, ControlWordBytes)) return std::nullopt;
        controlWords_.push_back(start ? ContinuousStartWord : ContinuousStopWord);
        streaming_ = start;
        if (start) return ControlReply::Ack();
        held = heldAtStop_;
        heldBytesAtStop_ = 2 * held;
        device = device_.lock();
    }
    QueueSamples(device, held);
    return ControlReply::Ack();
}

}  // namespace usbsim
