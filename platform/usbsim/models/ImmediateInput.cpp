#include <usbsim/models/ImmediateInput.h>

namespace usbsim {
namespace {

constexpr uint8_t VendorIn = 0xC0;

// Two inputs on 0x8036-0x8037 and on the even IDs of the analog-output products 0x8060 and 0x8070-0x807F.
uint32_t InputsOf(uint16_t productId) {
    if (productId == 0x8036 || productId == 0x8037) return 2;
    const bool analogOutput = productId == 0x8060 || (productId >= 0x8070 && productId <= 0x807F);
    return analogOutput && (productId & 1) == 0 ? 2 : 0;
}

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        const uint32_t inputs = InputsOf(productId);
        return inputs != 0 ? std::make_shared<ImmediateInputModel>(inputs) : nullptr;
    });
    return true;
}();

}  // namespace

ImmediateInputModel::ImmediateInputModel(uint32_t inputs) : counts_(inputs, 0) {}

void ImmediateInputModel::SetInputCounts(uint32_t input, uint16_t counts) {
    std::lock_guard lock(mutex_);
    if (input < counts_.size()) counts_[input] = counts;
}

std::optional<ControlReply> ImmediateInputModel::Control(const SetupPacket& setup, const Bytes&) {
    if (setup.bmRequestType != VendorIn || setup.bRequest != ImmediateRequest) return std::nullopt;
    std::lock_guard lock(mutex_);
    Bytes reply;
    for (const uint16_t counts : counts_) {
        reply.push_back(static_cast<uint8_t>(counts));
        reply.push_back(static_cast<uint8_t>(counts >> 8));
    }
    return ControlReply::Ack(std::move(reply));
}

}  // namespace usbsim
