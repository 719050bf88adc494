// Devices opened for EEPROM and flash tests, and what reached them.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/DeviceFixture.h"
#include "core/CoreExports.h"
#include "support/ExportGuard.h"

namespace tarqen::test {

constexpr uint16_t FlashProduct = 0x8060;    // 32 flash sectors
constexpr uint16_t NoFlashProduct = 0x8020;  // no flash
constexpr uint32_t OutOfRangeIndex = 40;

// One request as it reached the device.
struct Request {
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
    bool operator==(const Request&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << std::hex << "{" << r.wValue << ", " << r.wIndex << ", " << r.wLength << "}";
}

class MemoryFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        EnsureLibraryStarted();  // the scan it runs finds the empty bus
    }

    // Attaches a device, lets it take the lowest free slot and initializes it; its log starts empty.
    static std::shared_ptr<usbsim::SimDevice> Open(uint16_t productId, Binding binding = Binding::KernelDriver) {
        auto device = AttachAndScan(productId, binding);
        EXPECT_NE(GetDevices(), 0u);  // initializes every occupied slot
        device->Log().Clear();
        return device;
    }

    // The requests with code `request` that reached the device, in order.
    static std::vector<Request> Requests(usbsim::SimDevice& device, uint8_t request) {
        std::vector<Request> requests;
        for (const auto& entry : device.Log().Controls())
            if (entry.setup.bRequest == request)
                requests.push_back({entry.setup.wValue, entry.setup.wIndex, entry.setup.wLength});
        return requests;
    }

    static void FailOnce(usbsim::SimDevice& device, usbsim::RequestMatch match, uint32_t error) {
        device.Answer(std::move(match), usbsim::ControlReply::Fail(error), 1);
    }

    // `size` bytes counting up from `first`.
    static usbsim::Bytes Pattern(size_t size, uint8_t first = 0) {
        usbsim::Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
        return bytes;
    }
};

}  // namespace tarqen::test
