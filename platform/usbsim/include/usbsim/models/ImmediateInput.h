// Firmware of the products whose analog inputs are read one request at a
// time, without bulk acquisition: request 0xBF IN answers the counts of every
// input, 16-bit little-endian, input 0 first (0 until a test sets them).
#pragma once

#include <usbsim/FirmwareModel.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace usbsim {

class ImmediateInputModel : public FirmwareModel {
public:
    static constexpr uint8_t ImmediateRequest = 0xBF;

    explicit ImmediateInputModel(uint32_t inputs);

    // Tests call this from their own thread, so it shares a lock with Control.
    void SetInputCounts(uint32_t input, uint16_t counts);

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;

private:
    mutable std::mutex mutex_;
    std::vector<uint16_t> counts_;
};

}  // namespace usbsim
