// A device with 8254 counters on the simulated bus, and what reached it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <TARQEN.h>

#include <usbsim/models/Counters8254.h>
#include "common/DeviceFixture.h"
#include "core/CoreExports.h"
#include "dio/Counters.h"
#include "support/Win32.h"

using usbsim::Bytes;
using tarqen::test::DeviceNotReady;
using tarqen::test::Slot;

// Product IDs by their counter blocks.
constexpr uint16_t FiveGatedBlocks = 0x8020;  // 5 blocks, selectable gates, 10 MHz
constexpr uint16_t ThreeBlocks = 0x8001;      // 3 blocks, 3 MHz
constexpr uint16_t TwoBlocks = 0x8006;        // 2 blocks, 10 MHz
constexpr uint16_t NoCounters = 0x8002;

class CountersTest : public tarqen::test::DeviceFixture {
protected:
    // Attaches a device into the next slot and initializes it, so tests start
    // past first use; the first device attached is the one the helpers below use.
    std::shared_ptr<usbsim::SimDevice> AttachCounters(uint16_t productId,
                                                      usbsim::Binding binding = usbsim::Binding::KernelDriver) {
        auto device = AttachAndScan(productId, binding);
        EXPECT_EQ(EnsureDeviceOpen(attached_++), ERROR_SUCCESS);
        device->Log().Clear();
        if (!device_) device_ = device;
        return device;
    }

    usbsim::SimDevice& Device() { return *device_; }
    std::shared_ptr<usbsim::SimDevice> DevicePtr() { return device_; }
    usbsim::Counters8254Model& Chip() { return *device_->GetModel<usbsim::Counters8254Model>(); }

    std::string Sent() const { return SentTo(*device_); }

    // Every vendor request and bulk transfer so far, one log line each (first-use reads left out).
    static std::string SentTo(usbsim::SimDevice& device) {
        std::string text;
        using Kind = usbsim::LoggedTransfer::Kind;
        for (const auto& entry : device.Log().Entries()) {
            const bool bulk = entry.kind == Kind::BulkIn || entry.kind == Kind::BulkOut;
            if (tarqen::test::IsVendorRequest(entry) || bulk) text += entry.Text() + '\n';
        }
        return text;
    }
    void ClearLog() { device_->Log().Clear(); }

    void FailRequest(usbsim::RequestMatch match, int times = -1) {
        device_->Answer(std::move(match), usbsim::ControlReply::Fail(DeviceNotReady), times);
    }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
    uint32_t attached_ = 0;
};
