// The WinUSB functions over usbsim's WinUSB face. An interface handle is a
// kernel object of its own that keeps the device file it was made from open.
// A control or pipe transfer given an OVERLAPPED is an overlapped operation of
// that file (Devices.cpp): GetOverlappedResult and CancelIoEx take the file's
// handle.
#include <usbsim/HostFaces.h>

#include "Devices.h"
#include "LastError.h"

using namespace winapi;

namespace {

// An interface descriptor is nine one-byte fields, and its first byte states that length.
constexpr UCHAR InterfaceDescriptorLength = 9;
constexpr UCHAR InterfaceDescriptorType = 0x04;
constexpr UCHAR VendorSpecificClass = 0xFF;

class WinUsbInterface : public Object {
public:
    static constexpr Kind ThisKind = Kind::WinUsbInterface;
    explicit WinUsbInterface(std::shared_ptr<DeviceConnection> file) : Object(ThisKind), file_(std::move(file)) {}

    usbsim::Connection& Connection() const { return file_->Connection(); }
    DeviceConnection& File() const { return *file_; }

private:
    // Shared ownership keeps the reference returned by Connection() valid for as long as this
    // interface object lives, even once other holders have let the file go.
    const std::shared_ptr<DeviceConnection> file_;
};

// Runs `transfer` on the interface of `handle` and stores its byte count in
// `transferred` (0 on failure); with an OVERLAPPED, as an overlapped operation
// of the interface's file.
template <class Transfer>
BOOL RunTransfer(WINUSB_INTERFACE_HANDLE handle, PULONG transferred, LPOVERLAPPED overlapped, Transfer&& transfer) {
    if (transferred) *transferred = 0;
    std::shared_ptr<WinUsbInterface> usbInterface = FindObjectAs<WinUsbInterface>(handle);
    if (!usbInterface) return Fail(ERROR_INVALID_HANDLE);
    usbsim::Connection& connection = usbInterface->Connection();
    if (overlapped) {
        return usbInterface->File().RunOverlapped(
            overlapped, [&](usbsim::Cancellation* cancel) { return transfer(connection, cancel); });
    }
    const usbsim::FaceResult result = transfer(connection, nullptr);
    if (transferred && result.ok) *transferred = result.bytes;
    return ReportDeviceResult(result);
}

}  // namespace

BOOL WINAPI WinUsb_Initialize(HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle) {
    std::shared_ptr<DeviceConnection> file = FindObjectAs<DeviceConnection>(DeviceHandle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (!InterfaceHandle) return Fail(ERROR_INVALID_PARAMETER);
    // Runs before the handle is made, so a refusal leaves *InterfaceHandle unwritten and nothing
    // for the caller to free.
    const usbsim::FaceResult result = usbsim::WinUsbInitialize(file->Connection());
    if (!result.ok) return ReportDeviceResult(result);
    *InterfaceHandle = InsertObject(std::make_shared<WinUsbInterface>(std::move(file)));
    return TRUE;
}

// A transfer already running holds its own reference from RunTransfer, so the interface object
// outlives this call until that transfer ends.
BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE InterfaceHandle) {
    if (!RemoveObject(InterfaceHandle, {Kind::WinUsbInterface})) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL WINAPI WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE InterfaceHandle, WINUSB_SETUP_PACKET SetupPacket,
                                   PUCHAR Buffer, ULONG BufferLength, PULONG LengthTransferred,
                                   LPOVERLAPPED Overlapped) {
    const usbsim::SetupPacket setup{SetupPacket.RequestType, SetupPacket.Request, SetupPacket.Value,
                                    SetupPacket.Index, SetupPacket.Length};
    return RunTransfer(InterfaceHandle, LengthTransferred, Overlapped,
                       [&](usbsim::Connection& connection, usbsim::Cancellation* cancel) {
        return usbsim::WinUsbControl(connection, setup, Buffer, BufferLength, cancel);
    });
}

BOOL WINAPI WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR DescriptorType, UCHAR Index,
                                 USHORT LanguageID, PUCHAR Buffer, ULONG BufferLength, PULONG LengthTransferred) {
    return RunTransfer(InterfaceHandle, LengthTransferred, nullptr, [&](usbsim::Connection& connection, usbsim::Cancellation*) {
        return usbsim::WinUsbGetDescriptor(connection, DescriptorType, Index, LanguageID, Buffer, BufferLength);
    });
}

BOOL WINAPI WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                          PUSB_INTERFACE_DESCRIPTOR UsbAltInterfaceDescriptor) {
    if (!UsbAltInterfaceDescriptor) return Fail(ERROR_INVALID_PARAMETER);
    usbsim::InterfaceInfo info;
    if (!RunTransfer(InterfaceHandle, nullptr, nullptr, [&](usbsim::Connection& connection, usbsim::Cancellation*) {
            return usbsim::WinUsbQueryInterface(connection, AlternateInterfaceNumber, info);
        }))
        return FALSE;
    *UsbAltInterfaceDescriptor = {InterfaceDescriptorLength, InterfaceDescriptorType, 0, AlternateInterfaceNumber,
                                  info.numEndpoints, VendorSpecificClass, 0, 0, 0};
    return TRUE;
}

BOOL WINAPI WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                             UCHAR PipeIndex, PWINUSB_PIPE_INFORMATION PipeInformation) {
    if (!PipeInformation) return Fail(ERROR_INVALID_PARAMETER);
    usbsim::PipeDescriptor pipe;
    if (!RunTransfer(InterfaceHandle, nullptr, nullptr, [&](usbsim::Connection& connection, usbsim::Cancellation*) {
            return usbsim::WinUsbQueryPipe(connection, AlternateInterfaceNumber, PipeIndex, pipe);
        }))
        return FALSE;
    *PipeInformation = {static_cast<USBD_PIPE_TYPE>(pipe.pipeType), pipe.pipeId, pipe.maxPacketSize, 0};
    return TRUE;
}

BOOL WINAPI WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer,
                             ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped) {
    return RunTransfer(InterfaceHandle, LengthTransferred, Overlapped,
                       [&](usbsim::Connection& connection, usbsim::Cancellation* cancel) {
        return usbsim::WinUsbWritePipe(connection, PipeID, Buffer, BufferLength, cancel);
    });
}

BOOL WINAPI WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer,
                            ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped) {
    return RunTransfer(InterfaceHandle, LengthTransferred, Overlapped,
                       [&](usbsim::Connection& connection, usbsim::Cancellation* cancel) {
        return usbsim::WinUsbReadPipe(connection, PipeID, Buffer, BufferLength, cancel);
    });
}
