// The device fixture with the library started, one device opened in slot 0,
// and the checks the prologue and transfer tests share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/DeviceFixture.h"
#include "core/CoreExports.h"
#include "core/Transfer.h"
#include "support/ExportGuard.h"

namespace tarqen::test {

// A device without a firmware model, so every request a test makes is scripted.
constexpr uint16_t PlainProduct = 0x8020;
// A vendor request no firmware answers unless a test scripts it.
constexpr uint8_t TestRequest = 0x42;

class TransferFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        EnsureLibraryStarted();  // binds WinUSB; the scan it runs finds the empty bus
    }

    // Attaches a device, lets it take slot 0 and initializes it; its log starts
    // empty and it acknowledges TestRequest without data until a test scripts more.
    static std::shared_ptr<usbsim::SimDevice> OpenInSlot0(Binding binding, uint16_t productId = PlainProduct) {
        auto device = AttachAndScan(productId, binding);
        EXPECT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
        ReplyTo(*device, TestRequest, usbsim::ControlReply::Ack());
        device->Log().Clear();
        return device;
    }

    static void ReplyTo(usbsim::SimDevice& device, uint8_t request, usbsim::ControlReply reply,
                        std::optional<uint32_t> reportedBytes = std::nullopt) {
        device.Script(usbsim::RequestMatch::Request(request), {std::move(reply), reportedBytes});
    }

    static bool Lost(uint32_t slot) { return DeviceTable[slot].Handle == 0 && DeviceTable[slot].bDeviceWasHere; }
};

inline const char* BindingName(Binding binding) { return binding == Binding::KernelDriver ? "KD" : "WU"; }

}  // namespace tarqen::test
