#include <usbsim/models/AnalogOutputStream.h>

#include <algorithm>

namespace usbsim {
namespace {

constexpr uint8_t StreamPipe = 0x02;
// Stream control, setup, divisor, and the oscillator clocks.
constexpr uint8_t StreamRequestCodes[] = {0xB0, 0xB1, 0xB2, 0xBD};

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

size_t AnalogOutputStreamModel::BlockCount() const {
    std::lock_guard lock(mutex_);
    return blockCount_;
}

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
    }
    changed_.notify_all();
    return ControlReply::Ack();
}

void AnalogOutputStreamModel::BulkOut(uint8_t pipe, const Bytes& data) {
    if (pipe != StreamPipe) return;
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(data);
        ++blockCount_;
        DropBeyondHistory();
    }
    changed_.notify_all();
}

}  // namespace usbsim
