// Device-interface files: opening them and the kernel driver's IOCTLs.
//
// Overlapped I/O: a handle opened with FILE_FLAG_OVERLAPPED takes every
// DeviceIoControl with an OVERLAPPED (without one the call fails with
// ERROR_INVALID_PARAMETER and sends nothing); the WinUSB transfers take one
// too. The operation then runs to its end before the call returns, its
// outcome is stored in the OVERLAPPED (Internal: the Windows error, 0 on
// success; InternalHigh: the byte count), hEvent is set, and the call answers
// FALSE with ERROR_IO_PENDING, so callers take the path a real pending call
// takes. GetOverlappedResult then hands out the stored outcome. While the
// operation waits inside the device, CancelIoEx from another thread on the
// device file and the same OVERLAPPED ends it with ERROR_OPERATION_ABORTED.
#include <string>

#include "Devices.h"
#include "LastError.h"

using namespace winapi;

namespace {

// Internal's mark for a failure that set no error; it lies above every 32-bit
// error code, and the low bits keep the last error from before the call, which
// GetOverlappedResult restores as a synchronous failure would have left it.
constexpr ULONG_PTR FailedWithoutError = ULONG_PTR{1} << 32;

}  // namespace

namespace winapi {

DeviceConnection::Pending::Pending(DeviceConnection& file, LPOVERLAPPED overlapped,
                                   usbsim::Cancellation& cancellation)
    : file_(file), cancellation_(&cancellation) {
    std::lock_guard lock(file_.pendingMutex_);
    file_.pending_.push_back({overlapped, &cancellation});
}

DeviceConnection::Pending::~Pending() {
    std::lock_guard lock(file_.pendingMutex_);
    for (auto it = file_.pending_.begin(); it != file_.pending_.end(); ++it) {
        if (it->cancellation != cancellation_) continue;
        file_.pending_.erase(it);
        return;
    }
}

bool DeviceConnection::Cancel(LPOVERLAPPED overlapped) {
    std::lock_guard lock(pendingMutex_);
    bool found = false;
    for (const Operation& operation : pending_) {
        if (overlapped && operation.overlapped != overlapped) continue;
        operation.cancellation->Cancel();
        found = true;
    }
    return found;
}

// The event is reset as the operation starts, which also checks it is one.
bool DeviceConnection::StartOverlapped(LPOVERLAPPED overlapped) {
    return !overlapped->hEvent || ResetEvent(overlapped->hEvent);
}

BOOL DeviceConnection::CompleteOverlapped(LPOVERLAPPED overlapped, const usbsim::FaceResult& result) {
    const DWORD errorBefore = GetLastError();
    overlapped->Internal =
        result.ok ? ERROR_SUCCESS : result.error != 0 ? result.error : FailedWithoutError | errorBefore;
    overlapped->InternalHigh = result.bytes;
    if (overlapped->hEvent) SetEvent(overlapped->hEvent);
    return Fail(ERROR_IO_PENDING);
}

HANDLE OpenDeviceInterface(LPCSTR path, DWORD shareMode, DWORD flagsAndAttributes) {
    uint32_t error = ERROR_SUCCESS;
    std::shared_ptr<usbsim::Connection> connection = usbsim::OpenInterface(path, shareMode, error);
    if (!connection) return Fail(error, INVALID_HANDLE_VALUE);
    return InsertObject(
        std::make_shared<DeviceConnection>(std::move(connection), (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0));
}

}  // namespace winapi

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<DeviceConnection> device = FindObjectAs<DeviceConnection>(hDevice);
    if (!device) {
        std::shared_ptr<Object> object = FindObject(hDevice);
        return Fail(object && object->GetKind() == Kind::File ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    }
    const auto ioctl = [&](usbsim::Cancellation* cancel) {
        return usbsim::DriverIoctl(device->Connection(), dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                   nOutBufferSize, cancel);
    };
    if (device->Overlapped()) {
        if (!lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
        return device->RunOverlapped(lpOverlapped, ioctl);
    }
    const usbsim::FaceResult result = ioctl(nullptr);
    if (lpBytesReturned) *lpBytesReturned = result.bytes;
    return ReportDeviceResult(result);
}

BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<Object> object = FindObject(hFile);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (object->GetKind() != Kind::DeviceConnection) return Fail(ERROR_NOT_FOUND);  // no I/O of ours pends there
    if (!std::static_pointer_cast<DeviceConnection>(object)->Cancel(lpOverlapped)) return Fail(ERROR_NOT_FOUND);
    return TRUE;
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL /*bWait: the operation has always ended*/) {
    std::shared_ptr<Object> object = FindObject(hFile);
    if (!object || (object->GetKind() != Kind::DeviceConnection && object->GetKind() != Kind::File))
        return Fail(ERROR_INVALID_HANDLE);
    if (!lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
    if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
    if (lpOverlapped->Internal == ERROR_SUCCESS) return TRUE;
    return Fail(static_cast<DWORD>(lpOverlapped->Internal));
}
