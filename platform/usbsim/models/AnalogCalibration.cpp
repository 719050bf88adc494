#include <usbsim/models/AnalogCalibration.h>

#include <algorithm>

#include <usbsim/models/AnalogInput.h>

#include "ByteOrder.h"
#include "ProductFamilies.h"

namespace usbsim {
namespace {

constexpr size_t CalModeOffset = 16;
constexpr uint8_t CalModeBipolarBit = 0x04;

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        return HasBulkAnalogInput(productId) ? std::make_shared<AnalogCalibrationModel>() : nullptr;
    });
    return true;
}();

}  // namespace

AnalogCalibrationModel::Words AnalogCalibrationModel::TableOf(Table table) const {
    std::lock_guard lock(mutex_);
    return table == Table::Bipolar ? bipolar_ : unipolar_;
}

void AnalogCalibrationModel::AddedTo(std::weak_ptr<SimDevice> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

void AnalogCalibrationModel::BulkOut(uint8_t pipe, ByteView data) {
    std::lock_guard lock(mutex_);
    if (pipe == TablePipe) block_.assign(data.begin(), data.end());
}

AnalogCalibrationModel::Table AnalogCalibrationModel::SelectedTable() const {
    std::shared_ptr<SimDevice> device;
    {
        // Held only to copy the pointer, so this lock is not held while the input model takes its
        // own in Config().
        std::lock_guard lock(mutex_);
        device = device_.lock();
    }
    const auto input = device ? device->GetModel<AnalogInputModel>() : nullptr;
    const Bytes block = input ? input->Config() : Bytes{};
    // With no device, no input model or a block of 16 bytes or less, the answer is unipolar.
    const bool bipolar = block.size() > CalModeOffset && (block[CalModeOffset] & CalModeBipolarBit);
    return bipolar ? Table::Bipolar : Table::Unipolar;
}

std::optional<ControlReply> AnalogCalibrationModel::Control(const SetupPacket& setup, const Bytes&) {
    if (setup.bmRequestType == VendorIn && setup.bRequest == CalQueryRequest)
        return ControlReply::Ack({CalQueryReply});
    if (setup.bmRequestType != VendorOut || setup.bRequest != TableBlockRequest) return std::nullopt;
    // Runs before the lock below because SelectedTable() locks mutex_ itself.
    const Table table = SelectedTable();
    std::lock_guard lock(mutex_);
    Words& words = table == Table::Bipolar ? bipolar_ : unipolar_;
    const size_t count = std::min<size_t>({setup.wIndex, block_.size() / 2, TableWords - setup.wValue});
    for (size_t i = 0; i < count; ++i)
        words[setup.wValue + i] = WordAt(&block_[2 * i]);
    return ControlReply::Ack();
}

}  // namespace usbsim
