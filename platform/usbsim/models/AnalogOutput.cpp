/*
 * Keeps the last value written to each analog output channel, so tests can read back what the host
 * set. Control() takes the lock once for the whole request and hands the data stage to
 * WriteGroups() or WriteCombined(), which rely on that lock. Malformed data or a channel the
 * product lacks is answered with a failure, while unknown requests are left unanswered.
 */
#include <usbsim/models/AnalogOutput.h>

#include <usbsim/ErrorCodes.h>

#include "ByteOrder.h"
#include "ProductFamilies.h"

namespace usbsim {
namespace {

constexpr uint8_t WriteRequest = 0xB3;           // wValue value, wIndex channel; or groups of channels
constexpr uint8_t BoardRangeRequest = 0xB7;      // wValue range code
constexpr uint8_t CombinedWriteRequest = 0x8C;   // port count, ports, analog byte count, words
constexpr uint8_t CalibrationResetRequest = 0xF0;  // wIndex channel

// A group: channel mask, then eight 16-bit little-endian values.
constexpr size_t GroupChannels = 8;
constexpr size_t GroupSize = 1 + 2 * GroupChannels;

// Channels written directly, by product ID; 0 for a product without them.
uint32_t ChannelsOf(uint16_t productId) {
    if (productId >= 0x4001 && productId <= 0x4003) return 8;
    if (productId >= 0x8140 && productId <= 0x815F) return 2;
    // Bits 1 and 2 of the ID give the size: 0 means 16 channels, 2 means 12, 4 means 8 and 6 means
    // 4.
    if (IsAnalogOutputBoard(productId)) return 16 - 2 * (productId & 6);
    return 0;
}

// Registration happens while the program's statics are initialised; the variable exists only to
// run it.
[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        const uint32_t channels = ChannelsOf(productId);
        return channels ? std::make_shared<AnalogOutputModel>(channels) : nullptr;
    });
    return true;
}();

ControlReply Outcome(bool accepted) { return accepted ? ControlReply::Ack() : ControlReply::Fail(error::GenFailure); }

}  // namespace

AnalogOutputModel::AnalogOutputModel(uint32_t channels) : outputs_(channels, 0) {}

std::vector<uint16_t> AnalogOutputModel::Outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

std::optional<uint16_t> AnalogOutputModel::BoardRange() const {
    std::lock_guard lock(mutex_);
    return boardRange_;
}

std::vector<uint16_t> AnalogOutputModel::CalibrationResets() const {
    std::lock_guard lock(mutex_);
    return calibrationResets_;
}

Bytes AnalogOutputModel::DigitalOutputs() const {
    std::lock_guard lock(mutex_);
    return digitalOutputs_;
}

std::optional<ControlReply> AnalogOutputModel::Control(const SetupPacket& setup, const Bytes& outData) {
    if (setup.bmRequestType != VendorOut) return std::nullopt;
    std::lock_guard lock(mutex_);
    switch (setup.bRequest) {
    case WriteRequest:
        // A data stage means grouped writes; without one, wIndex and wValue carry a single
        // channel.
        if (!outData.empty()) return Outcome(WriteGroups(outData));
        if (setup.wIndex >= outputs_.size()) return Outcome(false);
        outputs_[setup.wIndex] = setup.wValue;
        return ControlReply::Ack();
    case BoardRangeRequest:
        boardRange_ = setup.wValue;
        return ControlReply::Ack();
    case CalibrationResetRequest:
        if (setup.wIndex >= outputs_.size()) return Outcome(false);
        calibrationResets_.push_back(setup.wIndex);
        return ControlReply::Ack();
    case CombinedWriteRequest:
        return Outcome(WriteCombined(outData));
    default:
        return std::nullopt;
    }
}

bool AnalogOutputModel::WriteGroups(const Bytes& data) {
    if (data.size() % GroupSize != 0) return false;
    for (size_t group = 0; group * GroupSize < data.size(); ++group) {
        const size_t start = group * GroupSize;
        for (size_t bit = 0; bit < GroupChannels; ++bit) {
            if (!(data[start] & (1u << bit))) continue;
            // Group 1, bit 2 is channel 10, and its value lies at bytes 22 and 23 of the data.
            const size_t channel = group * GroupChannels + bit;
            // Only channels picked by the mask are checked, so the last group may reach past the
            // outputs if those bits are clear.
            if (channel >= outputs_.size()) return false;
            outputs_[channel] = WordAt(&data[start + 1 + 2 * bit]);
        }
    }
    return true;
}

bool AnalogOutputModel::WriteCombined(const Bytes& data) {
    // Ensures that the analog byte count at data[1 + ports] exists before it is read.
    if (data.empty() || data.size() < 2u + data[0]) return false;
    const size_t ports = data[0];
    const size_t analogBytes = data[1 + ports];
    // Two ports and two channels make 8 bytes: 02, two port bytes, 04, four bytes of words. The
    // checks precede the writes, so a refused request changes nothing.
    if (data.size() != 2 + ports + analogBytes || analogBytes % 2 != 0 || analogBytes / 2 > outputs_.size())
        return false;
    digitalOutputs_.assign(data.begin() + 1, data.begin() + 1 + static_cast<ptrdiff_t>(ports));
    for (size_t channel = 0; channel < analogBytes / 2; ++channel)
        outputs_[channel] = WordAt(&data[2 + ports + 2 * channel]);
    return true;
}

}  // namespace usbsim
