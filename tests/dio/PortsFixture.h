// A device with digital ports on the simulated bus, and the vendor requests that reached it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <TARQEN.h>

#include <usbsim/models/DigitalPorts.h>
#include "common/DeviceFixture.h"
#include "core/DeviceTable.h"
#include "dio/DioRequests.h"
#include "support/Win32.h"

using usbsim::Bytes;
using tarqen::test::DeviceNotReady;
using tarqen::test::Slot;

// Product IDs by what their ports offer.
constexpr uint16_t FourPortsWithTristates = 0x800C;  // 4 ports, 1 mask byte, 1 tristate byte
constexpr uint16_t WideOutMask = 0x8004;             // 4 ports, 4 mask bytes, no tristates
constexpr uint16_t NoPorts = 0x8020;

class PortsTest : public tarqen::test::DeviceFixture {
protected:
    void AttachPorts(uint16_t productId) { device_ = AttachAndScan(productId); }

    usbsim::SimDevice& Device() { return *device_; }
    usbsim::DigitalPortsModel& Ports() { return *device_->GetModel<usbsim::DigitalPortsModel>(); }

    // Every vendor request so far, one transfer-log line each (the descriptor read left out).
    std::string Sent() const { return VendorRequests(*device_); }

    void FailRequest(uint8_t request, int times = -1) {
        Answer(request, usbsim::ControlReply::Fail(DeviceNotReady), times);
    }
    void ReplyTo(uint8_t request, Bytes reply) { Answer(request, usbsim::ControlReply::Ack(std::move(reply)), -1); }

    static const Bytes& Image() { return DeviceTable[Slot].LastDIOData; }

private:
    void Answer(uint8_t request, usbsim::ControlReply reply, int times) {
        device_->Answer(usbsim::RequestMatch::Request(request), std::move(reply), times);
    }

    std::shared_ptr<usbsim::SimDevice> device_;
};
