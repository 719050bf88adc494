#include <usbsim/models/AnalogInput.h>

#include <usbsim/ErrorCodes.h>
#include <usbsim/models/Counters8254.h>

#include "ByteOrder.h"
#include "PacedSource.h"
#include "ProductFamilies.h"

namespace usbsim {
namespace {

// Where the block keeps the scan; the high nibbles exist in 21-byte blocks only.
constexpr size_t CalModeOffset = 16;
constexpr size_t TriggerModeOffset = 17;
constexpr uint8_t CounterClockBit = 0x01;
constexpr uint8_t WaitForStartBit = 0x04;
constexpr size_t ScanLimitsOffset = 18;
constexpr size_t OversampleOffset = 19;
constexpr size_t ScanLimitsHighOffset = 20;

// 16 channels on the products with 20-byte blocks, more on those with 21.
std::optional<uint32_t> ConfigBytesOf(uint16_t productId) {
    if (!HasBulkAnalogInput(productId)) return std::nullopt;
    // Clearing bit 8 lets 0x81xx IDs be compared like 0x80xx ones: 0x8144 becomes 0x8044 and gets
    // 20 bytes, 0x8145 gets 21.
    return (productId & ~0x100u) <= 0x8044 ? 20u : 21u;
}

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        const auto configBytes = ConfigBytesOf(productId);
        return configBytes ? std::make_shared<AnalogInputModel>(*configBytes) : nullptr;
    });
    return true;
}();

// Offsets past the end read as 0, so a 20-byte block gives 0 for the high nibbles and a short
// block from the host still yields a scan.
uint8_t ByteAt(const Bytes& block, size_t offset) { return offset < block.size() ? block[offset] : 0; }

}  // namespace

AnalogInputModel::AnalogInputModel(uint32_t configBytes)
    : config_(configBytes, 0), source_(std::make_unique<PacedSource>()) {}

AnalogInputModel::~AnalogInputModel() = default;

Bytes AnalogInputModel::Config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void AnalogInputModel::SetConfig(Bytes block) {
    std::lock_guard lock(mutex_);
    config_ = std::move(block);
}

void AnalogInputModel::SetChannelCounts(uint32_t channel, uint16_t counts) {
    std::lock_guard lock(mutex_);
    channelCounts_[channel] = counts;
}

void AnalogInputModel::SetSampleGenerator(SampleGenerator generator) {
    std::lock_guard lock(mutex_);
    generator_ = std::move(generator);
}

void AnalogInputModel::SetCalModeCounts(uint8_t calMode, uint16_t counts) {
    std::lock_guard lock(mutex_);
    calModeCounts_[calMode] = counts;
}

std::vector<uint32_t> AnalogInputModel::ControlWords() const {
    std::lock_guard lock(mutex_);
    return controlWords_;
}

void AnalogInputModel::AddedTo(std::weak_ptr<SimDevice> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

// Low nibbles hold the start, high nibbles the end: byte 18 = 0x52 and byte 20 = 0x10 give
// channels 2 to 21. Both functions expect mutex_ to be held.
uint32_t AnalogInputModel::StartChannel() const {
    return (ByteAt(config_, ScanLimitsOffset) & 0x0F) | ((ByteAt(config_, ScanLimitsHighOffset) & 0x0F) << 4);
}

uint32_t AnalogInputModel::EndChannel() const {
    return (ByteAt(config_, ScanLimitsOffset) >> 4) | (ByteAt(config_, ScanLimitsHighOffset) & 0xF0);
}

Bytes AnalogInputModel::Samples(uint32_t count) const {
    std::lock_guard lock(mutex_);
    return SamplesFrom(0, count);
}

Bytes AnalogInputModel::SamplesFrom(uint64_t first, uint32_t count) const {
    const uint32_t start = StartChannel();
    const uint32_t end = EndChannel();
    const uint32_t channels = end >= start ? end - start + 1 : 1;
    const uint32_t repeats = ByteAt(config_, OversampleOffset) + 1u;
    Bytes data;
    data.reserve(size_t{count} * 2);
    for (uint64_t sample = first; sample < first + count; ++sample) {
        const auto channel = static_cast<uint32_t>(start + (sample / repeats) % channels);
        uint16_t counts = 0;
        if (auto source = calModeCounts_.find(ByteAt(config_, CalModeOffset)); source != calModeCounts_.end()) {
            counts = source->second;
        } else if (generator_) {
            counts = generator_(channel, static_cast<uint32_t>(sample));
        } else if (auto found = channelCounts_.find(channel); found != channelCounts_.end()) {
            counts = found->second;
        }
        AppendWord(data, counts);
    }
    return data;
}

std::optional<ControlReply> AnalogInputModel::Control(const SetupPacket& setup, const Bytes& outData) {
    // Goes first because it shares BulkInControlRequest with a branch below; words that are
    // neither its start nor its stop come back unanswered and are handled there.
    if (auto reply = ContinuousControl(setup, outData)) return reply;
    if (setup.bmRequestType == VendorIn && setup.bRequest == GetConfigRequest) return ControlReply::Ack(Config());
    if (setup.bmRequestType == VendorOut && setup.bRequest == SetConfigRequest) {
        SetConfig(outData);
        return ControlReply::Ack();
    }
    if (setup.bmRequestType == VendorOut && setup.bRequest == BulkInControlRequest) {
        const auto word = static_cast<uint32_t>(LittleEndianValue(outData, 4));
        // wValue 1 with wIndex 0 asks for 65536 samples.
        return ControlWord(word, (uint32_t{setup.wValue} << 16) | setup.wIndex);
    }
    if (setup.bmRequestType == VendorOut && setup.bRequest == StartRequest) {
        Trigger();
        return ControlReply::Ack();
    }
    return std::nullopt;
}

ControlReply AnalogInputModel::ControlWord(uint32_t word, uint32_t samples) {
    std::shared_ptr<SimDevice> device;
    {
        std::lock_guard lock(mutex_);
        controlWords_.push_back(word);
        if (word != AcquireSamplesWord) return ControlReply::Fail(error::GenFailure);
        if (WaitsForStart()) {
            heldSamples_ = samples;
            held_.notify_all();
            return ControlReply::Ack();
        }
        device = device_.lock();
    }
    SendRequest(device, samples);
    return ControlReply::Ack();
}

double AnalogInputModel::RequestClockHz(const SimDevice& device) const {
    {
        std::lock_guard lock(mutex_);
        if (!(ByteAt(config_, TriggerModeOffset) & CounterClockBit)) return 0;
    }
    const auto counters = device.GetModel<Counters8254Model>();
    return counters ? counters->SampleClockHz(PacingClockHz) : 0;
}

void AnalogInputModel::SendRequest(const std::shared_ptr<SimDevice>& device, uint32_t count) {
    const double samplesPerSecond = device && device->SelfRunning() ? RequestClockHz(*device) : 0;
    if (samplesPerSecond > 0 && count != 0)
        StartSource(device, samplesPerSecond, count);
    else
        QueueSamples(device, count);
}

void AnalogInputModel::QueueSamples(const std::shared_ptr<SimDevice>& device, uint32_t count) const {
    if (device && count != 0) device->QueueBulkIn(SamplePipe, Samples(count));
}

bool AnalogInputModel::WaitsForStart() const { return ByteAt(config_, TriggerModeOffset) & WaitForStartBit; }

void AnalogInputModel::Trigger() {
    std::shared_ptr<SimDevice> device;
    uint32_t samples = 0;
    {
        std::lock_guard lock(mutex_);
        if (!heldSamples_) return;
        samples = *heldSamples_;
        heldSamples_.reset();
        device = device_.lock();
    }
    SendRequest(device, samples);
}

bool AnalogInputModel::WaitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns at once if a count is already held, and false if the timeout passes first.
    return held_.wait_for(lock, timeout, [&] { return heldSamples_.has_value(); });
}

}  // namespace usbsim
