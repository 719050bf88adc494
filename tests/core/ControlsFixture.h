// A device opened in slot 0 for the device-wide controls, whose firmware
// answers their requests as a test scripts them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/DeviceControls.h"
#include "core/TransferFixture.h"

namespace tarqen::test {

// Products by the controls they offer; PlainProduct (0x8020) offers none of them.
constexpr uint16_t DigitalStreamProduct = 0x8008;  // bDIOStream and bClearFIFO
constexpr uint16_t AnalogBulkProduct = 0x8040;     // bADCBulk and bClearFIFO

class ControlsFixture : public TransferFixture {
protected:
    void Open(uint16_t productId, Binding binding = Binding::KernelDriver) {
        device_ = OpenInSlot0(binding, productId);
    }

    usbsim::SimDevice& Device() { return *device_; }
    void UnplugDevice() { Unplug(device_); }
    // What reached the device since the last call, one line per transfer.
    std::string Sent() { return TakeLog(*device_); }

    // The newest answer of `request`, for `times` requests (-1: all).
    void Answer(uint8_t request, usbsim::ControlReply reply, int times = -1) {
        device_->Answer(usbsim::RequestMatch::Request(request), std::move(reply), times);
    }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
};

}  // namespace tarqen::test
