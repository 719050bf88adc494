// Firmware of the fast internally timed scan on the analog-input products:
// request 0xD4 with wValue 30 switches the mode on (data byte 1) or off (0).
// While it is on, counter 2 of block 0 starts the held request for samples
// (AnalogInputModel::Trigger) on the rising edge of its output: a control
// word for mode 0 drives the output low, one for any other mode drives it
// high. Counter requests are only observed; the counter chip's model answers them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <usbsim/FirmwareModel.h>
#include <usbsim/SimDevice.h>

namespace usbsim {

class FastITModeModel : public FirmwareModel {
public:
    static constexpr uint8_t ModeRequest = 0xD4;
    static constexpr uint16_t ModeValue = 30;

    bool ModeOn() const;
    // The data bytes of every mode request, in order.
    std::vector<uint8_t> ModeRequests() const;

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;
    void Observe(const SetupPacket& setup, const Bytes& outData) override;
    void AddedTo(std::weak_ptr<SimDevice> device) override;

private:
    // Follows counter 2's output; true on its rising edge. mutex_ held.
    bool Counter2Rises(uint8_t controlWord);

    mutable std::mutex mutex_;
    std::weak_ptr<SimDevice> device_;
    bool modeOn_ = false;
    bool counter2Low_ = false;
    std::vector<uint8_t> modeRequests_;
};

}  // namespace usbsim
