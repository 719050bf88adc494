// An open device-interface path: a connection to a simulated device, and the
// overlapped operations in progress on it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <usbsim/Cancellation.h>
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

    // Runs `operation`, given the call's cancellation, as the overlapped
    // operation of `overlapped` (see Devices.cpp).
    template <class Operation>
    BOOL RunOverlapped(LPOVERLAPPED overlapped, Operation&& operation) {
        if (!StartOverlapped(overlapped)) return FALSE;
        usbsim::Cancellation cancellation;
        usbsim::FaceResult result;
        {
            const Pending pending(*this, overlapped, cancellation);
            result = operation(&cancellation);
        }
        return CompleteOverlapped(overlapped, result);
    }

    // CancelIoEx: cancels the operations of `overlapped` (all when nil); false
    // when none is in progress.
    bool Cancel(LPOVERLAPPED overlapped);

private:
    // One operation in progress, known to Cancel while it lives.
    class Pending {
    public:
        Pending(DeviceConnection& file, LPOVERLAPPED overlapped, usbsim::Cancellation& cancellation);
        ~Pending();
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;

    private:
        DeviceConnection& file_;
        usbsim::Cancellation* cancellation_;
    };
    struct Operation {
        LPOVERLAPPED overlapped;
        usbsim::Cancellation* cancellation;
    };

    static bool StartOverlapped(LPOVERLAPPED overlapped);
    static BOOL CompleteOverlapped(LPOVERLAPPED overlapped, const usbsim::FaceResult& result);

    const std::shared_ptr<usbsim::Connection> connection_;
    const bool overlapped_;
    std::mutex pendingMutex_;  // guards pending_
    std::vector<Operation> pending_;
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
