/*
 * Answers vendor control requests from a defaults table and canned replies held in memory. Control
 * takes the lock, then hands vendor OUT requests to SubCommandOut and vendor IN requests to Read;
 * neither helper locks, so both rely on Control holding the mutex. A request that no branch takes
 * yields nullopt, which lets the device's next model or its built-in firmware answer. A table
 * stored by the set sub-command is what the get sub-command and DefaultsTable return afterwards.
 */
#include <usbsim/models/ExtendedFeatures.h>

#include <usbsim/ErrorCodes.h>

namespace usbsim {
namespace {

constexpr uint8_t ExtendedFeatureRequest = 0x3C;
constexpr uint8_t LatchReadRequest = 0x14;
constexpr uint8_t DebounceReadRequest = 0x15;

constexpr uint16_t SubSaveStateAsDefaults = 0x10;
constexpr uint16_t SubRestoreFactoryDefaults = 0x11;
constexpr uint16_t SubGetDefaultsTable = 0x20;
constexpr uint16_t SubSetDefaultsTable = 0x22;

bool ChangesDefaults(uint16_t subCommand) {
    return subCommand == SubSaveStateAsDefaults || subCommand == SubRestoreFactoryDefaults ||
           subCommand == SubSetDefaultsTable;
}

}  // namespace

std::vector<ExtendedFeaturesModel::Command> ExtendedFeaturesModel::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void ExtendedFeaturesModel::ClearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

Bytes ExtendedFeaturesModel::DefaultsTable() const {
    std::lock_guard lock(mutex_);
    return defaultsTable_;
}

void ExtendedFeaturesModel::SetDefaultsTable(Bytes table) {
    std::lock_guard lock(mutex_);
    defaultsTable_ = std::move(table);
}

void ExtendedFeaturesModel::SetLatchReply(Bytes reply) {
    std::lock_guard lock(mutex_);
    latchReply_ = std::move(reply);
}

void ExtendedFeaturesModel::SetDebounceReply(Bytes reply) {
    std::lock_guard lock(mutex_);
    debounceReply_ = std::move(reply);
}

std::optional<ControlReply> ExtendedFeaturesModel::Control(const SetupPacket& setup, const Bytes& outData) {
    std::lock_guard lock(mutex_);
    if (setup.bmRequestType == VendorOut) return SubCommandOut(setup, outData);
    if (setup.bmRequestType == VendorIn) return Read(setup);
    return std::nullopt;
}

std::optional<ControlReply> ExtendedFeaturesModel::SubCommandOut(const SetupPacket& setup, const Bytes& outData) {
    if (setup.bRequest != ExtendedFeatureRequest) return std::nullopt;
    // Recorded before the guard check, so a refused sub-command shows up in Commands() too.
    commands_.push_back({setup.wValue, setup.wIndex, outData});
    // The sub-command travels in wIndex and the guard word in wValue. For example, wIndex 0x22
    // with a wrong wValue fails and leaves the table as it was, while wIndex 0x30 is acknowledged
    // whatever wValue holds.
    if (ChangesDefaults(setup.wIndex) && setup.wValue != DefaultsGuardWord)
        return ControlReply::Fail(error::GenFailure);
    if (setup.wIndex == SubSetDefaultsTable) defaultsTable_ = outData;
    return ControlReply::Ack();
}

std::optional<ControlReply> ExtendedFeaturesModel::Read(const SetupPacket& setup) const {
    switch (setup.bRequest) {
        case ExtendedFeatureRequest:
            // The whole table goes back here; HandleControl cuts it to wLength.
            if (setup.wIndex == SubGetDefaultsTable) return ControlReply::Ack(defaultsTable_);
            return std::nullopt;
        case LatchReadRequest:
            return ControlReply::Ack(latchReply_);
        case DebounceReadRequest:
            return ControlReply::Ack(debounceReply_);
        default:
            return std::nullopt;
    }
}

}  // namespace usbsim
