// Device-interface files: opening them and the kernel driver's IOCTLs.
//
// Overlapped I/O: a handle opened with FILE_FLAG_OVERLAPPED takes every
// DeviceIoControl with an OVERLAPPED (without one the call fails with
// ERROR_INVALID_PARAMETER and sends nothing). The operation then runs to its
// end before the call returns, its outcome is stored in the OVERLAPPED
// (Internal: the Windows error, 0 on success; InternalHigh: the byte count),
// hEvent is set, and the call answers FALSE with ERROR_IO_PENDING, so callers
// take the path a real pending call takes. GetOverlappedResult then hands out
// the stored outcome.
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
    const bool pending = device->Overlapped();
    if (pending && !lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
    // The event is reset as the operation starts, which also checks it is one.
    if (pending && lpOverlapped->hEvent && !ResetEvent(lpOverlapped->hEvent)) return FALSE;

    const usbsim::FaceResult result = usbsim::DriverIoctl(device->Connection(), dwIoControlCode, lpInBuffer,
                                                          nInBufferSize, lpOutBuffer, nOutBufferSize);
    if (!pending) {
        if (lpBytesReturned) *lpBytesReturned = result.bytes;
        return ReportDeviceResult(result);
    }
    const DWORD errorBefore = GetLastError();
    lpOverlapped->Internal =
        result.ok ? ERROR_SUCCESS : result.error != 0 ? result.error : FailedWithoutError | errorBefore;
    lpOverlapped->InternalHigh = result.bytes;
    if (lpOverlapped->hEvent) SetEvent(lpOverlapped->hEvent);
    return Fail(ERROR_IO_PENDING);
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
