// A device with digital ports on the simulated bus, and the vendor requests that reached it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <TARQEN.h>
#include <usbsim/SimBus.h>
#include <usbsim/SimDevice.h>

#include "../../platform/usbsim/models/DigitalPorts.h"
#include "core/DeviceTable.h"
#include "dio/DioRequests.h"

using usbsim::Bytes;

// Product IDs by what their ports offer.
constexpr uint16_t FourPortsWithTristates = 0x800C;  // 4 ports, 1 mask byte, 1 tristate byte
constexpr uint16_t WideOutMask = 0x8004;             // 4 ports, 4 mask bytes, no tristates
constexpr uint16_t NoPorts = 0x8020;

// The slot the one attached device takes.
constexpr uint32_t Slot = 0;

// A firmware failure a transfer passes on unchanged.
constexpr uint32_t DeviceNotReady = 21;

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override { usbsim::SimBus::Instance().Reset(); }

    // Attaches one device and lets the library find it.
    void Attach(uint16_t productId) {
        device_ = usbsim::SimBus::Instance().Attach(productId);
        GetDevices();
    }

    usbsim::SimDevice& Device() { return *device_; }
    usbsim::DigitalPortsModel& Ports() { return *device_->GetModel<usbsim::DigitalPortsModel>(); }

    // Every vendor request so far, one transfer-log line each (the descriptor read left out).
    std::string Sent() const {
        std::string text;
        for (const auto& entry : device_->Log().Controls())
            if ((entry.setup.bmRequestType & 0x60) == 0x40) text += entry.Text() + '\n';
        return text;
    }

    void FailRequest(uint8_t request, int times = -1) {
        device_->Script(usbsim::RequestMatch::Request(request),
                        {usbsim::ControlReply::Fail(DeviceNotReady), std::nullopt, {}, times});
    }
    void ReplyTo(uint8_t request, Bytes reply) {
        device_->Script(usbsim::RequestMatch::Request(request), {usbsim::ControlReply::Ack(std::move(reply))});
    }

    static const Bytes& Image() { return DeviceTable[Slot].LastDIOData; }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
};
