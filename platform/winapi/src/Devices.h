// An open device-interface path: a connection to a simulated device.
#pragma once

#include <memory>

#include <usbsim/HostFaces.h>

#include "Handles.h"

namespace winapi {

class DeviceConnection : public Object {
public:
    static constexpr Kind ThisKind = Kind::DeviceConnection;
    DeviceConnection(std::shared_ptr<usbsim::Connection> connection, bool overlapped)
        : Object(ThisKind), connection_(std::move(connection)), overlapped_(overlapped) {}

    usbsim::Connection& Connection() const { return *connection_; }
    bool Overlapped() const { return overlapped_; }  // opened with FILE_FLAG_OVERLAPPED

private:
    const std::shared_ptr<usbsim::Connection> connection_;
    const bool overlapped_;
};

// TRUE for a success of the simulated bus, else FALSE with its error. A failure
// with error 0 sets no error: the last error keeps whatever the thread had before.
inline BOOL ReportDeviceResult(const usbsim::FaceResult& result) {
    if (!result.ok && result.error != 0) SetLastError(result.error);
    return result.ok ? TRUE : FALSE;
}

// CreateFileA on a device-interface path.
HANDLE OpenDeviceInterface(LPCSTR path, DWORD shareMode, DWORD flagsAndAttributes);

}  // namespace winapi
