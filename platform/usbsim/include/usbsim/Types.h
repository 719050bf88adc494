// Plain types shared by the simulated bus, its devices and the platform layer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace usbsim {

using Bytes = std::vector<uint8_t>;
// Bytes another owns, such as a host buffer while its transfer runs.
using ByteView = std::span<const uint8_t>;

// The 16 bytes of a GUID as laid out in memory (Data1..Data4, little-endian).
using GuidBytes = std::array<uint8_t, 16>;

// The vendor ID that every simulated device reports.
constexpr uint16_t SimulatedVendorId = 0x7A51;

// How a device is bound on the host: to the vendor kernel driver or to WinUSB.
enum class Binding { KernelDriver, WinUSB };

// Interface class GUIDs under which the two bindings register their devices.
GuidBytes InterfaceGuidOf(Binding binding);

// The bmRequestType values of the requests the simulated firmware answers.
constexpr uint8_t StandardIn = 0x80;
constexpr uint8_t VendorIn = 0xC0;
constexpr uint8_t VendorOut = 0x40;

struct SetupPacket {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    bool IsIn() const { return (bmRequestType & 0x80) != 0; }
    bool operator==(const SetupPacket&) const = default;
};

// Outcome of one operation on a simulated face. `ok` false with `error` 0 is
// a failure that leaves no error code of its own.
struct FaceResult {
    bool ok = true;
    uint32_t error = 0;
    uint32_t bytes = 0;

    static FaceResult Success(uint32_t bytes) { return {true, 0, bytes}; }
    static FaceResult Failure(uint32_t error) { return {false, error, 0}; }
};

// An answer the firmware (a model or a script) gives to one control request.
struct ControlReply {
    bool ok = true;
    uint32_t error = 0;  // Windows error the host stack reports on failure (0: none)
    Bytes data;          // IN: the bytes the device returns (cut to wLength)

    static ControlReply Ack(Bytes data = {}) { return {true, 0, std::move(data)}; }
    static ControlReply Fail(uint32_t error) { return {false, error, {}}; }
};

}  // namespace usbsim
