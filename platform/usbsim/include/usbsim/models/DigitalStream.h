// Firmware of digital streaming: starts a stream in either direction, takes
// the clock block, and keeps the samples the host streamed out. Samples the
// device streams in are queued by tests on pipe 0x86 (SimDevice::QueueBulkIn).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include <usbsim/FirmwareModel.h>

namespace usbsim {

class DigitalStreamModel : public FirmwareModel {
public:
    enum class Direction { Stopped, DeviceToHost, HostToDevice };

    // Tests call these from their own thread, so they share a lock with the device's calls.
    Direction StreamDirection() const;
    // The clock block of the last clock request, as received.
    std::optional<Bytes> Clocks() const;
    // Everything written to pipe 0x02 while a stream to the device ran.
    Bytes Received() const;

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;
    void BulkOut(uint8_t pipe, const Bytes& data) override;

private:
    mutable std::mutex mutex_;
    Direction direction_ = Direction::Stopped;
    std::optional<Bytes> clocks_;
    Bytes received_;
};

}  // namespace usbsim
