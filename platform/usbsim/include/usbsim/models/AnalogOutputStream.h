// Firmware of the analog output stream: the blocks written to bulk pipe 0x02
// and the stream requests, in the order they arrived. Only the newest blocks
// are kept (a history of bounded size), so a long stream runs in bounded
// memory; every block is counted. (A test holds a write inside the device
// with SimDevice::HoldBulkOut.) A self-running device plays each block at the
// stream clock, one point per word with the last-channel bit (0x2000), before
// it takes the block: the clock is 12 MHz / the divisor of request 0xB2, or
// the first oscillator word of request 0xBD, whichever came last; without
// one (or with divisor 0) blocks are taken at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <usbsim/FirmwareModel.h>

namespace usbsim {

class AnalogOutputStreamModel : public FirmwareModel {
public:
    static constexpr size_t DefaultHistoryBlocks = 1024;

    // A stream request as received, with the number of blocks that came before it.
    struct StreamRequest {
        SetupPacket setup;
        Bytes data;
        size_t blocksBefore = 0;
    };

    // Tests call these from their own thread while the host writes from its worker.
    std::vector<Bytes> Blocks() const;  // the kept history, oldest first
    size_t BlockCount() const;          // every block received, kept or not
    // A smaller history drops its oldest blocks at once.
    void SetHistoryBlocks(size_t blocks);
    std::vector<StreamRequest> Requests() const;
    // Bounded waits on the counts; false when the time ran out first.
    bool WaitForBlocks(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;
    void BulkOut(uint8_t pipe, ByteView data) override;
    std::chrono::nanoseconds BulkOutLasts(uint8_t pipe, ByteView data) override;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    void DropBeyondHistory();  // expects mutex_ held

    std::deque<Bytes> blocks_;
    size_t historyBlocks_ = DefaultHistoryBlocks;
    std::atomic<size_t> blockCount_{0};  // written under mutex_, read also without it
    std::vector<StreamRequest> requests_;
    double clockHz_ = 0;  // points a second; 0: no clock set
};

}  // namespace usbsim
