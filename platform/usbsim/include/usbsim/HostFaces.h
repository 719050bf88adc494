// What the platform layer calls to reach simulated devices: opening an
// interface path, the kernel driver's IOCTLs, and the WinUSB functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <usbsim/Cancellation.h>
#include <usbsim/SimDevice.h>
#include <usbsim/Types.h>

namespace usbsim {

// One open file on a device-interface path, made by OpenInterface, which
// takes the hold on the device that the destructor gives back.
class Connection {
public:
    Connection(std::shared_ptr<SimDevice> device, bool exclusive);
    ~Connection();  // releases the hold
    const std::shared_ptr<SimDevice>& Device() const { return device_; }

private:
    std::shared_ptr<SimDevice> device_;
    bool exclusive_;
};

// CreateFileA on an interface path. `shareMode` 0 asks for exclusive use.
// Errors: ERROR_FILE_NOT_FOUND (no such present device), ERROR_ACCESS_DENIED
// (exclusive open of a device that is open, or any open of one held exclusively).
std::shared_ptr<Connection> OpenInterface(const std::string& path, uint32_t shareMode, uint32_t& error);

// The kernel driver's face: DriverIoctlControl (0x220020) and DriverIoctlBulk
// (0x22004B) with the 38-byte transfer block. Control: `in` is the block and
// the OUT data stage after it; the IN reply goes to `out` at offset 38 and the
// count is 38 plus its size. Bulk: `in` is the block alone, its endpoint
// address (byte 13) chooses the pipe and direction, and `out` is the data
// buffer for reads and writes alike. Other codes, an input shorter than the
// block, or a control read whose output is shorter than it fail with
// ERROR_INVALID_PARAMETER and are not logged; every other call is.
//
// A call given a Cancellation ends with ERROR_OPERATION_ABORTED (logged as
// such) when it is cancelled while it waits inside the device: a bulk read
// for data, a held bulk write, a control request for its scripted delay.
FaceResult DriverIoctl(Connection& connection, uint32_t code, const void* in, uint32_t inLength, void* out,
                       uint32_t outLength, Cancellation* cancel = nullptr);

// The WinUSB face. WinUsbInitialize fails with ERROR_NOT_SUPPORTED on a
// kernel-driver device. Every call on a detached device fails with
// ERROR_DEVICE_NOT_CONNECTED. Control data is cut to min(bufferLength,
// wLength); only alternate setting 0 exists, and a query of a setting or pipe
// beyond the device's fails with ERROR_NO_MORE_ITEMS. All calls but
// WinUsbInitialize are logged.
FaceResult WinUsbInitialize(Connection& connection);
FaceResult WinUsbControl(Connection& connection, const SetupPacket& setup, void* buffer, uint32_t bufferLength,
                         Cancellation* cancel = nullptr);
FaceResult WinUsbGetDescriptor(Connection& connection, uint8_t type, uint8_t index, uint16_t language,
                               void* buffer, uint32_t bufferLength);
struct InterfaceInfo {
    uint8_t numEndpoints = 0;
};
FaceResult WinUsbQueryInterface(Connection& connection, uint8_t alternate, InterfaceInfo& info);
FaceResult WinUsbQueryPipe(Connection& connection, uint8_t alternate, uint8_t pipeIndex, PipeDescriptor& pipe);
FaceResult WinUsbReadPipe(Connection& connection, uint8_t pipe, void* buffer, uint32_t length,
                          Cancellation* cancel = nullptr);
FaceResult WinUsbWritePipe(Connection& connection, uint8_t pipe, const void* buffer, uint32_t length,
                           Cancellation* cancel = nullptr);

}  // namespace usbsim
