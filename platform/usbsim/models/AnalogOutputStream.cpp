#include <usbsim/models/AnalogOutputStream.h>

#include <algorithm>

#include "ByteOrder.h"
#include "SampleClock.h"

namespace usbsim {
namespace {

constexpr uint8_t StreamPipe = 0x02;
constexpr uint8_t DivisorRequest = 0xB2;
constexpr uint8_t SetClocksRequest = 0xBD;
// Stream control, setup, divisor, and the oscillator clocks.
constexpr uint8_t StreamRequestCodes[] = {0xB0, 0xB1, DivisorRequest, SetClocksRequest};
constexpr double DivisorBaseHz = 12'000'000.0;
constexpr uint16_t LastChannelBit = 0x2000;  // of a stream word: the word ends a point

// The clock rate a clock request sets; 0 for a divisor of 0.
double StreamClockHz(const SetupPacket& setup, const Bytes& data) {
    if (setup.bRequest == DivisorRequest) return setup.wIndex ? DivisorBaseHz / setup.wIndex : 0;
    return data.size() >= 3 ? OscillatorHz(data[1], data[2]) : 0;
}

uint64_t PointsIn(ByteView block) {
    uint64_t points = 0;
    for (size_t at = 0; at + 1 < block.size(); at += 2) points += (WordAt(&block[at]) & LastChannelBit) != 0;
    return points;
}

// Products that stream analog output, and the one clocked by the oscillator.
bool StreamsAnalogOutput(uint16_t productId) {
    return productId == 0x4001 || productId == 0x4002 || productId == 0x8068;
}

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        return StreamsAnalogOutput(productId) ? std::make_shared<AnalogOutputStreamModel>() : nullptr;
    });
    return true;
}();

}  // namespace

std::vector<Bytes> AnalogOutputStreamModel::Blocks() const {
    std::lock_guard lock(mutex_);
    return {blocks_.begin(), blocks_.end()};
}

// Without the lock: a test that polls the count never holds up the host's writes.
size_t AnalogOutputStreamModel::BlockCount() const { return blockCount_; }

void AnalogOutputStreamModel::SetHistoryBlocks(size_t blocks) {
    std::lock_guard lock(mutex_);
    historyBlocks_ = blocks;
    DropBeyondHistory();
}

void AnalogOutputStreamModel::DropBeyondHistory() {
    while (blocks_.size() > historyBlocks_) blocks_.pop_front();
}

std::vector<AnalogOutputStreamModel::StreamRequest> AnalogOutputStreamModel::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool AnalogOutputStreamModel::WaitForBlocks(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return blockCount_ >= count; });
}

bool AnalogOutputStreamModel::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::optional<ControlReply> AnalogOutputStreamModel::Control(const SetupPacket& setup, const Bytes& outData) {
    const bool streamRequest =
        std::find(std::begin(StreamRequestCodes), std::end(StreamRequestCodes), setup.bRequest) !=
        std::end(StreamRequestCodes);
    if (setup.bmRequestType != VendorOut || !streamRequest) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({setup, outData, blockCount_});
        if (setup.bRequest == DivisorRequest || setup.bRequest == SetClocksRequest)
            clockHz_ = StreamClockHz(setup, outData);
    }
    changed_.notify_all();
    return ControlReply::Ack();
}

std::chrono::nanoseconds AnalogOutputStreamModel::BulkOutLasts(uint8_t pipe, ByteView data) {
    if (pipe != StreamPipe) return {};
    std::lock_guard lock(mutex_);
    return SamplesLast(PointsIn(data), clockHz_);
}

void AnalogOutputStreamModel::BulkOut(uint8_t pipe, ByteView data) {
    if (pipe != StreamPipe) return;
    {
        std::lock_guard lock(mutex_);
        if (historyBlocks_ != 0) blocks_.emplace_back(data.begin(), data.end());
        ++blockCount_;
        DropBeyondHistory();
    }
    changed_.notify_all();
}

}  // namespace usbsim
