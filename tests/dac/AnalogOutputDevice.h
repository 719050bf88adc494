// A device with analog outputs on the simulated bus, and the vendor requests that reached it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <TARQEN.h>

#include <usbsim/models/AnalogOutput.h>
#include "common/DeviceFixture.h"
#include "core/DeviceTable.h"
#include "support/Win32.h"

using usbsim::Bytes;
using tarqen::test::DeviceNotReady;
using tarqen::test::Slot;

// Product IDs by what their analog outputs offer.
constexpr uint16_t StreamingEightOutputs = 0x4001;  // 8 outputs, streaming, no ports
constexpr uint16_t EightOutputs = 0x4003;           // 8 outputs, nothing else
constexpr uint16_t TwoOutputsWithRange = 0x8144;    // 2 outputs, board range, 2 ports
constexpr uint16_t FourCalibrated = 0x807E;         // 4 outputs, 2 ports, flash, board range, channel calibration
constexpr uint16_t SixteenCalibrated = 0x8070;      // 16 outputs, as above
constexpr uint16_t NoOutputs = 0x8040;              // analog input, 2 ports
constexpr uint16_t PortsOnly = 0x8002;

class AnalogOutputTest : public tarqen::test::DeviceFixture {
protected:
    void AttachOutputs(uint16_t productId) { device_ = AttachAndScan(productId); }
    // An empty bus and device table again, for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }

    void UnplugOutputs() { Unplug(device_); }
    usbsim::SimDevice& Device() const { return *device_; }
    usbsim::AnalogOutputModel& Outputs() const { return *device_->GetModel<usbsim::AnalogOutputModel>(); }
    static TDeviceData& Slot0() { return DeviceTable[Slot]; }

    // Every vendor request so far, one transfer-log line each (the descriptor read left out).
    std::string Sent() const { return VendorRequests(*device_); }
    // The same without the data stages, for requests that carry whole flash pieces.
    std::string Requests() const {
        std::string text;
        for (const auto& entry : device_->Log().Controls()) {
            if (!tarqen::test::IsVendorRequest(entry)) continue;
            std::string line = entry.Text();
            const size_t data = line.find(" > ");
            if (data != std::string::npos) line.erase(data, line.find(" FAIL", data) - data);
            text += line + '\n';
        }
        return text;
    }

    void FailRequest(uint8_t request, int times = -1) {
        device_->Answer(usbsim::RequestMatch::Request(request), usbsim::ControlReply::Fail(DeviceNotReady), times);
    }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
};
