// Continuous acquisition in the analog-input firmware: a start word, samples
// on pipe 0x86 while started, a stop word that leaves what the device still
// holds queued, and the status that tells how much that is.
#include <usbsim/models/AnalogInput.h>

namespace usbsim {
namespace {

constexpr size_t StatusBytes = 4;

Bytes WordBytes(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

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
    if (device) device->QueueBulkIn(SamplePipe, Samples(count));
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
        if (setup.IsIn()) {
            Bytes status(StatusBytes, 0);
            status[0] = static_cast<uint8_t>(heldBytesAtStop_);
            status[1] = static_cast<uint8_t>(heldBytesAtStop_ >> 8);
            return ControlReply::Ack(status);
        }
        const bool start = outData == WordBytes(ContinuousStartWord);
        if (!start && outData != WordBytes(ContinuousStopWord)) return std::nullopt;
        controlWords_.push_back(start ? ContinuousStartWord : ContinuousStopWord);
        streaming_ = start;
        if (start) return ControlReply::Ack();
        held = heldAtStop_;
        heldBytesAtStop_ = 2 * held;
        device = device_.lock();
    }
    if (device && held != 0) device->QueueBulkIn(SamplePipe, Samples(held));
    return ControlReply::Ack();
}

}  // namespace usbsim
