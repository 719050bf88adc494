// A device with bulk analog input on the simulated bus, what reached it, and
// ways to make its requests fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <TARQEN.h>

#include <usbsim/models/AnalogInput.h>
#include "adc/BulkAcquisition.h"
#include "common/DeviceFixture.h"
#include "core/DeviceTable.h"
#include "support/Win32.h"

using usbsim::Binding;
using usbsim::Bytes;
using tarqen::test::DeviceNotReady;
using tarqen::test::Slot;

// Product IDs by the block they keep.
constexpr uint16_t Analog16 = 0x8040;   // 16 channels, 20-byte block
constexpr uint16_t Analog64 = 0x8045;   // 64 channels, 21-byte block
constexpr uint16_t Analog160 = 0x805E;  // 160 channels, 21-byte block
constexpr uint16_t NoAnalogInput = 0x8008;

// Bounds of the waits on a device and its acquisition worker, so a hang fails instead of blocking the run.
constexpr std::chrono::seconds HeldWithin{10};
constexpr DWORD EndWithinMS = 10000;

// A volts value no conversion gives.
constexpr double UntouchedVolts = -99.0;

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
            } else if (tarqen::test::IsVendorRequest(entry)) {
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

    // True when the slot has an acquisition worker and it ends within the bound.
    static bool WorkerEnds() {
        const TADCWorker* worker = DeviceTable[Slot].ADCWorker;
        return worker && WaitForSingleObject(worker->Handle(), EndWithinMS) == WAIT_OBJECT_0;
    }

private:
    void Answer(uint8_t request, usbsim::ControlReply reply, int times) {
        device_->Answer(usbsim::RequestMatch::Request(request), std::move(reply), times);
    }

    std::shared_ptr<usbsim::SimDevice> device_;
};

// The analog fixture for operations that start an acquisition worker: a test
// ends with every worker ended and freed.
class WorkerTest : public AnalogTest {
protected:
    void TearDown() override {
        AnalogTest::TearDown();  // unplugs, so a worker blocked in a read ends
        for (uint32_t slot = 0; slot < MaxDevices; ++slot) {
            if (const TADCWorker* worker = DeviceTable[slot].ADCWorker) WaitForSingleObject(worker->Handle(), EndWithinMS);
            FreeIdleADCWorker(slot);
        }
    }
};
