// Firmware of digital streaming: starts a stream in either direction, takes
// the clock block, and keeps the samples the host streamed out. Samples the
// device streams in are queued by tests on pipe 0x86 (SimDevice::QueueBulkIn).
// A self-running device (SimDevice::SetSelfRunning) sends a count that goes up
// by one a sample, at clock A of the clock block (a new block changes the
// rate of a running read), and consumes the samples streamed out at clock B;
// as fast as possible without a block or with the clock flagged off.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <usbsim/FirmwareModel.h>

namespace usbsim {

class PacedSource;

class DigitalStreamModel : public FirmwareModel {
public:
    DigitalStreamModel();
    ~DigitalStreamModel() override;

    enum class Direction { Stopped, DeviceToHost, HostToDevice };

    // Tests call these from their own thread, so they share a lock with the device's calls.
    Direction StreamDirection() const;
    // The clock block of the last clock request, as received.
    std::optional<Bytes> Clocks() const;
    // Everything written to pipe 0x02 while a stream to the device ran.
    Bytes Received() const;

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;
    void BulkOut(uint8_t pipe, ByteView data) override;
    std::chrono::nanoseconds BulkOutLasts(uint8_t pipe, ByteView data) override;
    void AddedTo(std::weak_ptr<SimDevice> device) override;
    void Detached() override;

private:
    // (Re)starts the count on pipe 0x86 of a self-running device at the read clock; mutex_ not held.
    void StartSource();

    mutable std::mutex mutex_;
    Direction direction_ = Direction::Stopped;
    std::optional<Bytes> clocks_;
    Bytes received_;
    std::weak_ptr<SimDevice> device_;
    std::unique_ptr<PacedSource> source_;
    uint16_t nextCount_ = 0;  // the next sample the source sends
};

}  // namespace usbsim
