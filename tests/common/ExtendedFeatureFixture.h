// A device with the newer firmware feature set on the simulated bus, opened
// and its firmware query answered, so a test's log holds only its own requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <TARQEN.h>

#include <usbsim/models/ExtendedFeatures.h>
#include "common/DeviceFixture.h"
#include "core/CoreExports.h"
#include "core/ExtendedFeature.h"
#include "support/ExportGuard.h"
#include "support/Win32.h"

namespace tarqen::test {

class ExtendedFeatureTest : public DeviceFixture {
protected:
    // The reply of the firmware query on firmware without the newer feature set.
    inline static const Bytes OlderFirmware = {0x03, 0x00, 0x01};
    static constexpr const char* OlderFirmwareQuery = "CTRL KD C0 A3 8000 0001 0003 < 03 00 01\n";

    // Attaches `productId` with the extended-feature firmware; 0x8008 has one digital port.
    void AttachDevice(uint16_t productId = 0x8008, Binding binding = Binding::KernelDriver) {
        EnsureLibraryStarted();  // binds WinUSB; the scan it runs finds the empty bus
        device_ = AttachAndScan(productId, binding);
        model_ = std::make_shared<usbsim::ExtendedFeaturesModel>();
        device_->AddModel(model_);
        uint32_t slot = Slot;
        ASSERT_EQ(OpenDevice(slot), ERROR_SUCCESS);
        ASSERT_EQ(RequireFirmware20(Slot), ERROR_SUCCESS);
        device_->Log().Clear();
    }

    // Firmware without the newer feature set, asked again at the next operation.
    void DowngradeFirmware() {
        device_->SetFirmwareFeatureReply(OlderFirmware);
        DeviceTable[Slot].bFirmware20 = false;
    }

    // Scripted answers, for the replies and failures the model does not give.
    void Answer(uint8_t request, usbsim::ControlReply reply) {
        device_->Answer(usbsim::RequestMatch::Request(request), std::move(reply));
    }

    std::string Sent() { return TakeLog(*device_); }
    usbsim::SimDevice& Device() { return *device_; }
    usbsim::ExtendedFeaturesModel& Firmware() { return *model_; }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
    std::shared_ptr<usbsim::ExtendedFeaturesModel> model_;
};

}  // namespace tarqen::test
