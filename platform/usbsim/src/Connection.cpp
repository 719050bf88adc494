// Opening a device-interface path and the hold an open connection keeps on its device.
#include <usbsim/ErrorCodes.h>
#include <usbsim/HostFaces.h>
#include <usbsim/SimBus.h>

namespace usbsim {

Connection::Connection(std::shared_ptr<SimDevice> device, bool exclusive)
    : device_(std::move(device)), exclusive_(exclusive) {}

Connection::~Connection() { device_->ReleaseOpen(exclusive_); }

std::shared_ptr<Connection> OpenInterface(const std::string& path, uint32_t shareMode, uint32_t& error) {
    auto device = SimBus::Instance().FindByPath(path);
    if (!device) {
        error = error::FileNotFound;
        return nullptr;
    }
    bool exclusive = shareMode == 0;
    error = device->AcquireOpen(exclusive);
    return error == 0 ? std::make_shared<Connection>(std::move(device), exclusive) : nullptr;
}

}  // namespace usbsim
