// Firmware of the directly written analog outputs: the value last written to
// each channel, the board range, the channels whose calibration was reset, and
// the ports of the combined digital-and-analog write.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <usbsim/FirmwareModel.h>

namespace usbsim {

class AnalogOutputModel : public FirmwareModel {
public:
    explicit AnalogOutputModel(uint32_t channels);

    // Tests call these from their own thread, so they share a lock with Control.
    std::vector<uint16_t> Outputs() const;  // one value per channel, 0 until written
    std::optional<uint16_t> BoardRange() const;
    std::vector<uint16_t> CalibrationResets() const;  // channels, in the order reset
    Bytes DigitalOutputs() const;                     // ports of the last combined write

    // Requests naming a channel the device lacks, or malformed data, stall (31).
    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;

private:
    // Each expects mutex_ held; false: the request is malformed.
    bool WriteGroups(const Bytes& data);
    bool WriteCombined(const Bytes& data);

    mutable std::mutex mutex_;
    std::vector<uint16_t> outputs_;
    std::optional<uint16_t> boardRange_;
    std::vector<uint16_t> calibrationResets_;
    Bytes digitalOutputs_;
};

}  // namespace usbsim
