// Firmware of the newer feature set: the sub-commands of request 0x3C as
// received, the stored defaults table, and the latch and debounce reads.
// It goes with the firmware rather than the product, so it is registered for
// no product ID: a test adds it with SimDevice::AddModel.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <usbsim/FirmwareModel.h>

namespace usbsim {

class ExtendedFeaturesModel : public FirmwareModel {
public:
    // The wValue the firmware requires with the sub-commands that change the
    // stored defaults (0x10, 0x11, 0x22); any other value stalls them.
    static constexpr uint16_t DefaultsGuardWord = 0xDEFA;

    // One OUT sub-command as received.
    struct Command {
        uint16_t wValue = 0;
        uint16_t wIndex = 0;
        Bytes data;
        bool operator==(const Command&) const = default;
    };

    // Tests call these from their own thread, so they share a lock with Control.
    std::vector<Command> Commands() const;
    void ClearCommands();
    Bytes DefaultsTable() const;
    void SetDefaultsTable(Bytes table);      // the reply of sub-command 0x20
    void SetLatchReply(Bytes reply);         // the reply of request 0x14
    void SetDebounceReply(Bytes reply);      // the reply of request 0x15

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;

private:
    // Both expect mutex_ held.
    std::optional<ControlReply> SubCommandOut(const SetupPacket& setup, const Bytes& outData);
    std::optional<ControlReply> Read(const SetupPacket& setup) const;

    mutable std::mutex mutex_;
    std::vector<Command> commands_;
    Bytes defaultsTable_;
    Bytes latchReply_;
    Bytes debounceReply_;
};

}  // namespace usbsim
