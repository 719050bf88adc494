// Firmware of the digital ports: input levels a test sets, the outputs last
// written, and the port configuration as the host sent it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include <usbsim/FirmwareModel.h>

namespace usbsim {

class DigitalPortsModel : public FirmwareModel {
public:
    // The port hardware of a product; the mask sizes are in bits.
    struct Ports {
        uint32_t count = 0;
        uint32_t outMaskBits = 0;
        uint32_t tristateBits = 0;
    };

    explicit DigitalPortsModel(Ports ports);

    // A configuration request as received, its data stage cut into its parts.
    struct Configuration {
        uint16_t wValue = 0;
        uint16_t wIndex = 0;
        Bytes data;          // one byte per port
        Bytes outMask;       // the output-enable mask
        Bytes tristateMask;  // all that followed the output-enable mask
    };

    // Tests call these from their own thread, so they share a lock with Control.
    void SetInput(uint32_t port, uint8_t level);
    // The output data of the last write or configuration, one byte per port.
    Bytes Outputs() const;
    std::optional<Configuration> LastConfiguration() const;

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;

private:
    // Output-enable mask then tristate mask of the last configuration, each
    // at its full size; mutex_ held.
    Bytes ConfigurationReply() const;

    const Ports ports_;
    mutable std::mutex mutex_;
    Bytes inputs_;
    Bytes outputs_;
    std::optional<Configuration> configuration_;
};

}  // namespace usbsim
