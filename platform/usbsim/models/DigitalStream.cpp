#include <usbsim/models/DigitalStream.h>

#include <usbsim/SimDevice.h>

#include "ByteOrder.h"
#include "PacedSource.h"
#include "SampleClock.h"

namespace usbsim {
namespace {

constexpr uint8_t StartWriteRequest = 0xBB;  // host to device, samples on pipe 0x02
constexpr uint8_t StartReadRequest = 0xBC;   // device to host, samples on pipe 0x86
constexpr uint8_t SetClocksRequest = 0xBD;
constexpr uint8_t StreamOutPipe = 0x02;
constexpr uint8_t StreamInPipe = 0x86;

// The clock block: a flags byte (bit 0: clock B off, bit 1: clock A off),
// then the oscillator words of clock B and clock A, high byte first.
struct StreamClock {
    size_t wordOffset;
    uint8_t offFlag;
};
constexpr StreamClock ReadClock{3, 0x02};   // clock A paces the stream to the host
constexpr StreamClock WriteClock{1, 0x01};  // clock B the stream to the device

// Points a second of `clock` in `block`; 0 when no block came or the clock is off.
double ClockHz(const std::optional<Bytes>& block, StreamClock clock) {
    if (!block || block->size() < clock.wordOffset + 2 || ((*block)[0] & clock.offFlag)) return 0;
    return OscillatorHz((*block)[clock.wordOffset], (*block)[clock.wordOffset + 1]);
}

bool StreamsDigital(uint16_t productId) {
    return (productId >= 0x8008 && productId <= 0x800A) || (productId >= 0x800C && productId <= 0x800F) ||
           productId == 0x8068;
}

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        return StreamsDigital(productId) ? std::make_shared<DigitalStreamModel>() : nullptr;
    });
    return true;
}();

}  // namespace

DigitalStreamModel::DigitalStreamModel() : source_(std::make_unique<PacedSource>()) {}

DigitalStreamModel::~DigitalStreamModel() = default;

void DigitalStreamModel::AddedTo(std::weak_ptr<SimDevice> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

void DigitalStreamModel::Detached() { source_->Stop(); }

void DigitalStreamModel::StartSource() {
    std::shared_ptr<SimDevice> device;
    double samplesPerSecond = 0;
    {
        std::lock_guard lock(mutex_);
        device = device_.lock();
        samplesPerSecond = ClockHz(clocks_, ReadClock);
    }
    if (!device || !device->SelfRunning()) return;
    source_->Start(device, StreamInPipe, 2 * samplesPerSecond, [this](SimDevice& on, uint32_t bytes) {
        Bytes samples;
        samples.reserve(bytes);
        {
            std::lock_guard lock(mutex_);
            for (uint32_t word = 0; word < bytes / 2; ++word) AppendWord(samples, nextCount_++);
        }
        on.QueueBulkIn(StreamInPipe, std::move(samples));
    });
}

DigitalStreamModel::Direction DigitalStreamModel::StreamDirection() const {
    std::lock_guard lock(mutex_);
    return direction_;
}

std::optional<Bytes> DigitalStreamModel::Clocks() const {
    std::lock_guard lock(mutex_);
    return clocks_;
}

Bytes DigitalStreamModel::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::optional<ControlReply> DigitalStreamModel::Control(const SetupPacket& setup, const Bytes& outData) {
    if (setup.bmRequestType != VendorOut) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        switch (setup.bRequest) {
            case StartWriteRequest:
                direction_ = Direction::HostToDevice;
                break;
            case StartReadRequest:
                direction_ = Direction::DeviceToHost;
                break;
            case SetClocksRequest:
                clocks_ = outData;
                if (direction_ != Direction::DeviceToHost) return ControlReply::Ack();
                break;  // a running read goes on at the new rate
            default:
                return std::nullopt;
        }
    }
    if (setup.bRequest == StartWriteRequest)
        source_->Stop();
    else
        StartSource();
    return ControlReply::Ack();
}

void DigitalStreamModel::BulkOut(uint8_t pipe, ByteView data) {
    std::lock_guard lock(mutex_);
    if (pipe == StreamOutPipe && direction_ == Direction::HostToDevice)
        received_.insert(received_.end(), data.begin(), data.end());
}

std::chrono::nanoseconds DigitalStreamModel::BulkOutLasts(uint8_t pipe, ByteView data) {
    std::lock_guard lock(mutex_);
    if (pipe != StreamOutPipe || direction_ != Direction::HostToDevice) return {};
    return SamplesLast(data.size() / 2, ClockHz(clocks_, WriteClock));
}

}  // namespace usbsim
