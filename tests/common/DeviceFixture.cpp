#include "common/DeviceFixture.h"

#include "core/CoreExports.h"
#include "core/SlotAccess.h"
#include "core/WinUSB.h"

namespace tarqen::test {

namespace {

// Closes what a test left open and empties every slot, so each test starts
// from the table of a freshly loaded library.
void EmptyDeviceTable() {
    for (uint32_t slot = 0; slot < MaxDevices; ++slot) {
        ReleaseSlotHandles(slot);
        TDeviceData& device = DeviceTable[slot];
        device.~TDeviceData();
        new (&device) TDeviceData();
    }
}

}  // namespace

void DeviceFixture::SetUp() {
    usbsim::SimBus::Instance().Reset();
    EmptyDeviceTable();
    BindWinUSB();  // the white-box suites run without the library's load-time start
}

void DeviceFixture::TearDown() {
    usbsim::SimBus::Instance().Reset();  // also ends bulk reads a failed test left blocked
}

std::shared_ptr<usbsim::SimDevice> DeviceFixture::Attach(uint16_t productId, Binding binding,
                                                         std::string interfacePath) {
    return usbsim::SimBus::Instance().Attach(productId, binding, std::move(interfacePath));
}

std::shared_ptr<usbsim::SimDevice> DeviceFixture::AttachAndScan(uint16_t productId, Binding binding) {
    auto device = Attach(productId, binding);
    ScanDevices();
    return device;
}

void DeviceFixture::Unplug(const std::shared_ptr<usbsim::SimDevice>& device) {
    usbsim::SimBus::Instance().Detach(device);
}

std::string DeviceFixture::TakeLog(usbsim::SimDevice& device) {
    std::string text = device.Log().Text();
    device.Log().Clear();
    return text;
}

std::string DeviceFixture::VendorRequests(usbsim::SimDevice& device) {
    std::string text;
    for (const auto& entry : device.Log().Controls())
        if (IsVendorRequest(entry)) text += entry.Text() + '\n';
    return text;
}

}  // namespace tarqen::test
