// The simulated bus: attached devices, their interface paths, WinUSB presence, enumeration faults.
#include <algorithm>
#include <cstdio>

#include <usbsim/SimBus.h>

#include "EnvironmentDevices.h"

namespace usbsim {
namespace {

constexpr uint64_t FirstDefaultSerial = 0x4000000000000000;

// "{d52d27e3-cf76-25eb-72ea-596f2234c0e1}" from the in-memory GUID bytes.
std::string GuidText(const GuidBytes& g) {
    // The text takes 38 characters and a terminator, 39 in all.
    char text[40];
    // The first three groups are stored least significant byte first, so their indices run
    // backwards: E3 27 2D D5 prints as d52d27e3. The last eight bytes print in stored order.
    std::snprintf(text, sizeof text, "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::string InterfacePathFor(uint16_t productId, Binding binding, unsigned number) {
    char head[64];
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#%04u#", SimulatedVendorId, productId, number);
    return head + GuidText(InterfaceGuidOf(binding));
}

}  // namespace

// The devices the environment names are attached at the first use, once the
// firmware models of the library have registered.
SimBus& SimBus::Instance() {
    static SimBus bus;
    [[maybe_unused]] static const bool environmentAttached = (AttachEnvironmentDevices(bus), true);
    return bus;
}

// The lock is held only to take a number and to publish the device. In between, the device gets
// its serial number and models, so FindByPath cannot return a half-built one.
std::shared_ptr<SimDevice> SimBus::Attach(uint16_t productId, Binding binding, std::string interfacePath) {
    unsigned number;
    {
        std::lock_guard lock(mutex_);
        // Taken even when the caller supplies a path, because the serial number is derived from it
        // as well: number 1 gives 0x4000000000000001.
        number = nextPathNumber_++;
    }
    if (interfacePath.empty()) interfacePath = InterfacePathFor(productId, binding, number);
    auto device = std::make_shared<SimDevice>(productId, binding, std::move(interfacePath));
    device->SetSerialNumber(FirstDefaultSerial + number);
    // AddModel hands out a weak pointer to the device, so a shared_ptr must already own it here.
    for (auto& model : ModelsForProduct(productId)) device->AddModel(std::move(model));
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
    return device;
}

void SimBus::Detach(const std::shared_ptr<SimDevice>& device) {
    {
        std::lock_guard lock(mutex_);
        std::erase(devices_, device);
    }
    // Removal comes first, so no new open finds the device. Marking then runs outside the bus
    // lock, because it calls into the models. A device that is not on the bus is still marked.
    device->MarkDetached();
}

void SimBus::Reset() {
    std::vector<std::shared_ptr<SimDevice>> detached;
    {
        std::lock_guard lock(mutex_);
        // Moves the list out under the lock; the local vector keeps the devices alive until they
        // are marked below.
        detached.swap(devices_);
        winusbPresent_ = true;
        faults_[0] = faults_[1] = {};
        // Numbering restarts, so the same sequence of attachments yields the same default paths
        // and serial numbers again.
        nextPathNumber_ = 1;
    }
    for (auto& device : detached) device->MarkDetached();
}

std::vector<std::shared_ptr<SimDevice>> SimBus::Devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::shared_ptr<SimDevice> SimBus::FindByPath(const std::string& interfacePath) const {
    std::lock_guard lock(mutex_);
    // The comparison is exact, including letter case; the generated paths use lower-case hex
    // digits.
    auto found = std::find_if(devices_.begin(), devices_.end(),
                              [&](auto& device) { return device->InterfacePath() == interfacePath; });
    return found == devices_.end() ? nullptr : *found;
}

void SimBus::SetWinUSBPresent(bool present) {
    std::lock_guard lock(mutex_);
    winusbPresent_ = present;
}

bool SimBus::WinUSBPresent() const {
    std::lock_guard lock(mutex_);
    return winusbPresent_;
}

void SimBus::SetEnumerationFault(Binding binding, EnumerationFault fault) {
    std::lock_guard lock(mutex_);
    faults_[static_cast<int>(binding)] = fault;
}

SimBus::EnumerationFault SimBus::GetEnumerationFault(Binding binding) const {
    std::lock_guard lock(mutex_);
    return faults_[static_cast<int>(binding)];
}

std::vector<std::string> SimBus::InterfacePaths(Binding binding) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (auto& device : devices_)
        if (device->GetBinding() == binding) paths.push_back(device->InterfacePath());
    return paths;
}

}  // namespace usbsim
