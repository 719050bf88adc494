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
#include <usbsim/TransferLog.h>
#include "support/Win32.h"

namespace tarqen::test {

using usbsim::Binding;
using usbsim::Bytes;

// The slot the one attached device takes.
constexpr uint32_t Slot = 0;

// A firmware failure a transfer passes on unchanged.
constexpr uint32_t DeviceNotReady = ERROR_NOT_READY;

// True for a vendor request (not a standard one such as the descriptor read).
inline bool IsVendorRequest(const usbsim::LoggedTransfer& entry) {
    return entry.kind == usbsim::LoggedTransfer::Kind::Control && (entry.setup.bmRequestType & 0x60) == 0x40;
}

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
    // Every vendor request so far, one transfer-log line each; the log is kept.
    static std::string VendorRequests(usbsim::SimDevice& device);
};

}  // namespace tarqen::test
