/*
 * Releases a held analog acquisition when counter 2 of the first counter block goes from low to
 * high while this model's mode is on. Control() switches the mode and logs its requests; Observe()
 * follows the control words sent to the counters and calls AnalogInputModel::Trigger(). The
 * counter's level is derived from the mode bits alone, without any counting.
 */
#include <usbsim/models/AnalogFastIT.h>

#include <usbsim/models/AnalogInput.h>

#include "ProductFamilies.h"

namespace usbsim {
namespace {

constexpr uint8_t CounterModeRequest = 0x21;
constexpr uint8_t CounterSelectBits = 0xC0;  // of a control word
constexpr uint8_t Counter2Select = 0x80;
constexpr uint8_t ModeBits = 0x0E;

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        return HasBulkAnalogInput(productId) ? std::make_shared<FastITModeModel>() : nullptr;
    });
    return true;
}();

}  // namespace

bool FastITModeModel::ModeOn() const {
    std::lock_guard lock(mutex_);
    return modeOn_;
}

std::vector<uint8_t> FastITModeModel::ModeRequests() const {
    std::lock_guard lock(mutex_);
    return modeRequests_;
}

void FastITModeModel::AddedTo(std::weak_ptr<SimDevice> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

// Control word 0xB0 selects counter 2 with mode bits 0 and marks it low; a following 0xB4 returns
// true, a second 0xB4 false. Words for other counters leave the level alone. The caller holds
// mutex_.
bool FastITModeModel::Counter2Rises(uint8_t controlWord) {
    if ((controlWord & CounterSelectBits) != Counter2Select) return false;
    const bool wasLow = counter2Low_;
    counter2Low_ = (controlWord & ModeBits) == 0;
    return wasLow && !counter2Low_;
}

std::optional<ControlReply> FastITModeModel::Control(const SetupPacket& setup, const Bytes& outData) {
    if (setup.bmRequestType != VendorOut) return std::nullopt;
    if (setup.bRequest == ModeRequest && setup.wValue == ModeValue) {
        std::lock_guard lock(mutex_);
        const uint8_t mode = outData.empty() ? 0 : outData[0];
        modeRequests_.push_back(mode);
        modeOn_ = mode != 0;
        return ControlReply::Ack();
    }
    return std::nullopt;
}

// The counter chip's model answers the counter request; this one only watches it.
void FastITModeModel::Observe(const SetupPacket& setup, const Bytes&) {
    if (setup.bmRequestType != VendorOut || setup.bRequest != CounterModeRequest || (setup.wValue & 0xFF) != 0)
        return;
    std::shared_ptr<SimDevice> device;
    {
        std::lock_guard lock(mutex_);
        // Counter2Rises() comes first so that the level is tracked even while the mode is off;
        // swapped, a low set before the mode request would be missed.
        if (Counter2Rises(static_cast<uint8_t>(setup.wValue >> 8)) && modeOn_) device = device_.lock();
    }
    if (device)
        if (auto analog = device->GetModel<AnalogInputModel>()) analog->Trigger();
}

}  // namespace usbsim
