// The device fixture with the library already started, so that only the
// scans a test runs fill the table, and the checks the discovery tests share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/DeviceFixture.h"
#include "core/CoreExports.h"
#include "core/WinUSB.h"
#include "support/ExportGuard.h"

namespace tarqen::test {

class DiscoveryFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        EnsureLibraryStarted();
    }
    void TearDown() override {
        DeviceFixture::TearDown();
        if (!WinUSBAvailable) BindWinUSB();  // a test that hid WinUSB gives it back
    }

    static void HideWinUSB() {
        usbsim::SimBus::Instance().SetWinUSBPresent(false);
        BindWinUSB();
    }

    // True while some host handle keeps the device open.
    static bool HeldOpen(usbsim::SimDevice& device) {
        if (device.AcquireOpen(true) != 0) return true;
        device.ReleaseOpen(true);
        return false;
    }

    // Initializes the device in `slot`, unplugs it and lets a failed write find it gone.
    static void LoseDevice(uint32_t slot, const std::shared_ptr<usbsim::SimDevice>& device) {
        ASSERT_EQ(EnsureDeviceOpen(slot), ERROR_SUCCESS);
        Unplug(device);
        ASSERT_EQ(GenericVendorWrite(slot, 0x10, 0, 0, 0, nullptr), ERROR_DEVICE_REMOVED);
    }

    static bool Lost(uint32_t slot) { return DeviceTable[slot].Handle == 0 && DeviceTable[slot].bDeviceWasHere; }
    static bool Occupied(uint32_t slot) { return DeviceTable[slot].Handle != 0; }

    // A reply that takes the place of the firmware's for one vendor read.
    static void ReplyTo(usbsim::SimDevice& device, uint8_t request, uint16_t value, usbsim::ControlReply reply) {
        device.Answer({0xC0, request, value, std::nullopt}, std::move(reply));
    }

    // wLength of every vendor read `request` the device received, in order.
    static std::vector<uint16_t> ReadLengths(usbsim::SimDevice& device, uint8_t request) {
        std::vector<uint16_t> lengths;
        for (const auto& entry : device.Log().Controls())
            if (entry.setup.bmRequestType == 0xC0 && entry.setup.bRequest == request)
                lengths.push_back(entry.setup.wLength);
        return lengths;
    }
};

}  // namespace tarqen::test
