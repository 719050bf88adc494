/*
 * Answers one vendor IN request with the current counts of a board's immediate inputs, as one
 * little-endian word per input in index order. A static initializer registers a factory that
 * returns null for products without such inputs, and ModelsForProduct skips those. SetInputCounts
 * and Control share the counts under one mutex.
 */
#include <usbsim/models/ImmediateInput.h>

#include "ByteOrder.h"
#include "ProductFamilies.h"

namespace usbsim {
namespace {

// Two inputs on 0x8036-0x8037 and on the even IDs of the analog-output products 0x8060 and 0x8070-0x807F.
uint32_t InputsOf(uint16_t productId) {
    if (productId == 0x8036 || productId == 0x8037) return 2;
    // 0x8072 is in range and even, so it has 2; 0x8073 has bit 0 set, so it has 0.
    return IsAnalogOutputBoard(productId) && (productId & 1) == 0 ? 2 : 0;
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
    for (const uint16_t counts : counts_) AppendWord(reply, counts);
    return ControlReply::Ack(std::move(reply));
}

}  // namespace usbsim
