// The simulated USB bus: which devices are attached under which binding, and
// whether the WinUSB stack is installed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <usbsim/SimDevice.h>
#include <usbsim/Types.h>

namespace usbsim {

class SimBus {
public:
    static SimBus& Instance();

    // Attaches a device with its own interface path (generated when empty,
    // distinct per device) and its own serial number (0x4000000000000000 plus
    // the device's number since the last Reset, starting at 1); the firmware
    // models for its product ID are added.
    std::shared_ptr<SimDevice> Attach(uint16_t productId, Binding binding = Binding::KernelDriver,
                                      std::string interfacePath = {});
    // Unplugs: it leaves enumeration, open connections fail with
    // ERROR_DEVICE_NOT_CONNECTED and blocking reads end.
    void Detach(const std::shared_ptr<SimDevice>& device);
    // Detaches everything, clears faults, WinUSB present again.
    void Reset();

    // The attached devices, in attach order.
    std::vector<std::shared_ptr<SimDevice>> Devices() const;
    std::shared_ptr<SimDevice> FindByPath(const std::string& interfacePath) const;

    void SetWinUSBPresent(bool present);
    bool WinUSBPresent() const;

    // Enumeration faults for one binding's interface class.
    struct EnumerationFault {
        bool failClassDevs = false;           // SetupDiGetClassDevsA fails
        std::optional<uint32_t> requiredSize; // size query reports this instead of the true size
        bool failDetail = false;              // the detail call after the size query fails
    };
    void SetEnumerationFault(Binding binding, EnumerationFault fault);
    EnumerationFault GetEnumerationFault(Binding binding) const;

    // Present interface paths of a binding, in attach order.
    std::vector<std::string> InterfacePaths(Binding binding) const;

private:
    SimBus() = default;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
    bool winusbPresent_ = true;
    EnumerationFault faults_[2];
    unsigned nextPathNumber_ = 1;
};

}  // namespace usbsim
