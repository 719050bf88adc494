// Continuous acquisition in the analog-input firmware: a start word, samples
// on pipe 0x86 while started, a stop word that leaves what the device still
// holds queued, and the status that tells how much that is.
#include <usbsim/models/AnalogInput.h>

#include "ByteOrder.h"
#include "PacedSource.h"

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

void AnalogInputModel::StartSource(const std::shared_ptr<SimDevice>& device, double samplesPerSecond,
                                   std::optional<uint32_t> samples) {
    StopSource();
    if (!device || !device->SelfRunning()) return;
    {
        std::lock_guard lock(mutex_);
        sourceSamples_ = 0;
    }
    const bool continuous = !samples;
    const auto produce = [this, continuous](SimDevice& on, uint32_t bytes) {
        std::lock_guard batch(streamMutex_);
        std::unique_lock lock(mutex_);
        if (continuous && !streaming_) return;
        Bytes batchSamples = SamplesFrom(sourceSamples_, bytes / 2);
        sourceSamples_ += bytes / 2;
        lock.unlock();
        on.QueueBulkIn(SamplePipe, std::move(batchSamples));
    };
    source_->Start(device, SamplePipe, 2 * samplesPerSecond, produce,
                   samples ? 2 * uint64_t{*samples} : PacedSource::Unbounded);
}

void AnalogInputModel::StopSource() { source_->Stop(); }

void AnalogInputModel::Detached() { StopSource(); }

std::optional<ControlReply> AnalogInputModel::ContinuousControl(const SetupPacket& setup, const Bytes& outData) {
    if (setup.bRequest == ClockedStartRequest && !setup.IsIn()) {
        std::shared_ptr<SimDevice> device;
        {
            std::lock_guard lock(mutex_);
            streaming_ = true;
            device = device_.lock();
        }
        const double divisors = static_cast<double>(setup.wValue) * setup.wIndex;
        StartSource(device, divisors > 0 ? PacingClockHz / divisors : 0, std::nullopt);
        return ControlReply::Ack();
    }
    if (setup.bRequest != BulkInControlRequest) return std::nullopt;
    const bool start = !setup.IsIn() && outData == LittleEndianBytes(ContinuousStartWord, ControlWordBytes);
    const bool stop = !setup.IsIn() && outData == LittleEndianBytes(ContinuousStopWord, ControlWordBytes);
    if (stop) StopSource();
    std::shared_ptr<SimDevice> device;
    uint32_t held = 0;
    {
        std::lock_guard batch(streamMutex_);
        {
            std::lock_guard lock(mutex_);
            if (setup.IsIn())
                return ControlReply::Ack(LittleEndianBytes(static_cast<uint16_t>(heldBytesAtStop_), StatusBytes));
            if (!start && !stop) return std::nullopt;
            controlWords_.push_back(start ? ContinuousStartWord : ContinuousStopWord);
            streaming_ = start;
            device = device_.lock();
            if (stop) {
                held = heldAtStop_;
                heldBytesAtStop_ = 2 * held;
            }
        }
        if (stop) QueueSamples(device, held);
    }
    if (start) StartSource(device, 0, std::nullopt);
    return ControlReply::Ack();
}

}  // namespace usbsim
