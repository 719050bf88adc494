// The firmware of one device family, plugged into a SimDevice. A device calls
// its models one at a time, never while holding its own state lock, so a model
// needs no lock of its own and may call back into the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <usbsim/Types.h>

namespace usbsim {

class SimDevice;

class FirmwareModel {
public:
    virtual ~FirmwareModel() = default;

    // Answer a control request, or return nullopt to let the next model (and
    // finally the built-in firmware: descriptors, EEPROM, flash, feature query)
    // answer it. For IN requests the reply data is cut to wLength by the device.
    virtual std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) = 0;

    // Sees every control request that reaches the firmware, before any model
    // answers it: for a model that reacts to requests another model answers.
    virtual void Observe(const SetupPacket& /*setup*/, const Bytes& /*outData*/) {}

    // Bulk data written by the host to an OUT pipe (a write a fault failed
    // never arrives here), read in the host's buffer: a model copies what it
    // keeps, so bytes that no model keeps are never read.
    virtual void BulkOut(uint8_t /*pipe*/, ByteView /*data*/) {}

    // How long a self-running device takes to consume `data` written to
    // `pipe` (a stream played at its clock); the write waits that long before
    // BulkOut sees it. Zero: taken at once.
    virtual std::chrono::nanoseconds BulkOutLasts(uint8_t /*pipe*/, ByteView /*data*/) { return {}; }

    // Called once when the model is added to a device, so that it can answer
    // on the device's IN pipes (QueueBulkIn). Empty for a device no
    // shared_ptr owns.
    virtual void AddedTo(std::weak_ptr<SimDevice> /*device*/) {}

    // Called once the device is unplugged (SimBus::Detach or Reset): a model
    // that keeps a host call waiting inside the device lets it go here.
    virtual void Detached() {}
};

// Each family model registers itself for the product IDs it serves; SimBus
// attaches every matching model to a new device. A factory returns nullptr for
// a product that is not its own. A model file registers at load time with
//     namespace { const bool registered = (usbsim::RegisterModelFactory(MakeModel), true); }
// which is safe whatever order the library's static initializers run in.
using ModelFactory = std::function<std::shared_ptr<FirmwareModel>(uint16_t productId)>;
void RegisterModelFactory(ModelFactory factory);
std::vector<std::shared_ptr<FirmwareModel>> ModelsForProduct(uint16_t productId);

}  // namespace usbsim
