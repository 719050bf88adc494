// A device with bulk analog input on the simulated bus, what reached it, and
// ways to make its requests fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <TARQEN.h>

#include <usbsim/models/AnalogInput.h>
#include "common/DeviceFixture.h"
#include "core/DeviceTable.h"
#include "support/Win32.h"

using usbsim::Binding;
using usbsim::Bytes;

// Product IDs by the block they keep.
constexpr uint16_t Analog16 = 0x8040;   // 16 channels, 20-byte block
constexpr uint16_t Analog64 = 0x8045;   // 64 channels, 21-byte block
constexpr uint16_t Analog160 = 0x805E;  // 160 channels, 21-byte block
constexpr uint16_t NoAnalogInput = 0x8008;

// The slot the one attached device takes.
constexpr uint32_t Slot = 0;

// A firmware failure a transfer passes on unchanged.
constexpr uint32_t DeviceNotReady = ERROR_NOT_READY;

class AnalogTest : public tarqen::test::DeviceFixture {
protected:
    void AttachDevice(uint16_t productId, Binding binding = Binding::KernelDriver) {
        device_ = AttachAndScan(productId, binding);
    }

    usbsim::SimDevice& Device() { return *device_; }
    usbsim::AnalogInputModel& Model() { return *device_->GetModel<usbsim::AnalogInputModel>(); }

    // The vendor requests and bulk transfers so far, one line each (the
    // descriptor read left out); bulk lines give the bytes received, not the data.
    std::string Sent() const {
        std::string text;
        for (const auto& entry : device_->Log().Entries()) {
            if (entry.kind == usbsim::LoggedTransfer::Kind::BulkIn) {
                const uint32_t length = entry.binding == Binding::KernelDriver ? entry.outLength : entry.inLength;
                text += "BULK-IN " + usbsim::HexBytes({entry.pipe}) + " len=" + std::to_string(length) +
                        (entry.ok ? " got=" + std::to_string(entry.data.size())
                                  : " FAIL " + std::to_string(entry.error)) +
                        '\n';
            } else if ((entry.setup.bmRequestType & 0x60) == 0x40) {
                text += entry.Text() + '\n';
            }
        }
        return text;
    }
    void ClearLog() { device_->Log().Clear(); }
    void UnplugDevice() { Unplug(device_); }

    void FailRequest(uint8_t request, int times = -1) {
        Answer(request, usbsim::ControlReply::Fail(DeviceNotReady), times);
    }
    void ReplyTo(uint8_t request, Bytes reply) { Answer(request, usbsim::ControlReply::Ack(std::move(reply)), -1); }

private:
    void Answer(uint8_t request, usbsim::ControlReply reply, int times) {
        device_->Answer(usbsim::RequestMatch::Request(request), std::move(reply), times);
    }

    std::shared_ptr<usbsim::SimDevice> device_;
};
