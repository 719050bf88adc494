// The fixture of the library's white-box suites: an empty simulated bus and an
// empty device table per test, devices attached by product ID, and the text of
// what reached them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <usbsim/SimBus.h>
#include <usbsim/SimDevice.h>

namespace tarqen::test {

using usbsim::Binding;
using usbsim::Bytes;

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches a device; the library sees it at the next scan.
    static std::shared_ptr<usbsim::SimDevice> Attach(uint16_t productId, Binding binding = Binding::KernelDriver,
                                                     std::string interfacePath = {});
    // Attaches a device and runs the scan, so it takes the lowest free slot.
    static std::shared_ptr<usbsim::SimDevice> AttachAndScan(uint16_t productId,
                                                            Binding binding = Binding::KernelDriver);
    static void Unplug(const std::shared_ptr<usbsim::SimDevice>& device);

    // The device's transfer log as text, one line per transfer, and emptied.
    static std::string TakeLog(usbsim::SimDevice& device);
};

}  // namespace tarqen::test
