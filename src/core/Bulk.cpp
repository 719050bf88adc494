// Bulk transfers: the caller's buffer goes straight to the driver or WinUSB.
#include "core/CoreExports.h"
#include "core/PendingTransfers.h"
#include "core/SlotAccess.h"
#include "core/Transfer.h"
#include "core/WinUSB.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

enum class Direction { In, Out };

// One bulk transfer on a resolved slot, cancellable while it runs. On the
// kernel-driver path the endpoint decides the direction; WinUSB reads or
// writes as asked. A failure that sets no error of its own gives 31, so a
// stale error is never taken for a lost device.
uint32_t BulkTransfer(uint32_t DeviceIndex, Direction direction, uint32_t PipeID, void* pData, uint32_t DataSize,
                      uint32_t& moved) {
    SlotLease lease(DeviceIndex);
    if (!lease) return EmptySlotResult(DeviceIndex);
    const SlotHandles& handles = lease.Handles();
    const auto pipe = static_cast<uint8_t>(PipeID);
    DWORD transferred = 0;
    BOOL done;
    if (handles.bCyUSB) {
        DriverTransferBlock block = BulkTransferBlock(pipe);
        done = DriverIoControl(lease, DriverIoctlBulk, block.data(), DriverTransferBlockSize, pData, DataSize,
                               transferred);
        if (done && transferred > DataSize) transferred = DataSize;
    } else {
        const auto call = direction == Direction::In ? WinUSB.ReadPipe : WinUSB.WritePipe;
        const auto usbInterface = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handles.Handle);
        done = RunCancellableTransfer(
            lease,
            [&](OVERLAPPED* overlapped) {
                return call(usbInterface, pipe, static_cast<PUCHAR>(pData), DataSize, nullptr, overlapped);
            },
            transferred);
    }
    moved = transferred;
    return done ? ERROR_SUCCESS : MapTransferError(lease);
}

// The library's own transfers: the count goes to the library's own variable.
uint32_t OwnTransfer(uint32_t DeviceIndex, Direction direction, uint32_t PipeID, void* pData, uint32_t DataSize,
                     uint32_t* pBytesTransferred) {
    uint32_t moved = 0;
    const uint32_t result = BulkTransfer(DeviceIndex, direction, PipeID, pData, DataSize, moved);
    if (pBytesTransferred) *pBytesTransferred = moved;
    return result;
}

uint32_t OpenAndTransfer(uint32_t DeviceIndex, Direction direction, uint32_t PipeID, void* pData,
                         uint32_t DataSize, uint32_t* pBytesTransferred) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (DataSize > MaxBulkBytes) return ERROR_INVALID_PARAMETER;
        if (DataSize != 0)
            if (uint32_t result = RequirePointers(pData)) return result;
        uint32_t moved = 0;
        const uint32_t result = BulkTransfer(DeviceIndex, direction, PipeID, pData, DataSize, moved);
        if (pBytesTransferred) WriteCallerValue(pBytesTransferred, moved);
        return result;
    });
}

}  // namespace

uint32_t DeviceBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                      uint32_t* pBytesTransferred) {
    return OwnTransfer(DeviceIndex, Direction::In, PipeID, pData, DataSize, pBytesTransferred);
}

uint32_t DeviceBulkOut(uint32_t DeviceIndex, uint32_t PipeID, const void* pData, uint32_t DataSize,
                       uint32_t* pBytesTransferred) {
    return OwnTransfer(DeviceIndex, Direction::Out, PipeID, const_cast<void*>(pData), DataSize, pBytesTransferred);
}

uint32_t KVO_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                           uint32_t* pBytesTransferred) {
    return OpenAndTransfer(DeviceIndex, Direction::In, PipeID, pData, DataSize, pBytesTransferred);
}

// DEB_BulkOut passes an index it has already resolved, so the open step then runs a second time,
// on the slot number.
uint32_t KVO_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                            uint32_t* pBytesTransferred) {
    return OpenAndTransfer(DeviceIndex, Direction::Out, PipeID, pData, DataSize, pBytesTransferred);
}
