// Vendor control transfers over the kernel driver and WinUSB.
#include "core/Transfer.h"

#include <algorithm>
#include <vector>

#include "core/CoreExports.h"
#include "core/PendingTransfers.h"
#include "core/WinUSB.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"
#include "support/LastError.h"
#include "support/LittleEndian.h"

namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint8_t VendorIn = 0xC0;
constexpr uint8_t VendorOut = 0x40;
constexpr uint8_t DeviceToHost = 0x80;
constexpr uint32_t DriverControlTimeout = 42;
constexpr uint32_t MaxControlDataSize = 0xFFFF;  // what wLength holds

WINUSB_SETUP_PACKET Setup(uint8_t RequestType, uint8_t Request, uint16_t Value, uint16_t Index, size_t size) {
    return {RequestType, Request, Value, Index, static_cast<USHORT>(size)};
}

// The data stage of a request: `size` bytes copied from the caller, zeros when pData is nil.
TBytes CopyDataStage(const void* pData, uint32_t size) {
    TBytes stage(size, 0);
    if (pData) ReadCallerMemory(stage.data(), pData, size);
    return stage;
}

// One control transfer through the kernel driver; after a read `stage` holds the reply.
bool DriverControl(const SlotLease& lease, const WINUSB_SETUP_PACKET& setup, TBytes& stage) {
    const DriverTransferBlock block = ControlTransferBlock(setup);
    TBytes buffer(block.begin(), block.end());
    buffer.insert(buffer.end(), stage.begin(), stage.end());
    const auto length = static_cast<DWORD>(buffer.size());
    DWORD returned = 0;
    if (!DriverIoControl(lease, DriverIoctlControl, buffer.data(), length, buffer.data(), length, returned))
        return false;
    const DWORD end = std::clamp<DWORD>(returned, DriverTransferBlockSize, length);
    stage.assign(buffer.begin() + DriverTransferBlockSize, buffer.begin() + end);
    return true;
}

// One control transfer through WinUSB; after a read `stage` holds the reply.
bool WinUsbControl(const SlotLease& lease, const WINUSB_SETUP_PACKET& setup, TBytes& stage) {
    const auto usbInterface = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(lease.Handles().Handle);
    DWORD transferred = 0;
    if (!RunCancellableTransfer(
            lease,
            [&](OVERLAPPED* overlapped) {
                return WinUSB.ControlTransfer(usbInterface, setup, stage.data(), static_cast<ULONG>(stage.size()),
                                              nullptr, overlapped);
            },
            transferred))
        return false;
    stage.resize(std::min<size_t>(transferred, stage.size()));
    return true;
}

// Reads the caller's size and checks that the caller's buffer is there: its
// first page in the same read, the pages after it (a buffer across a page
// end) in one more.
uint32_t ReadSizeCheckingBuffer(const uint32_t* pDataSize, const void* pData) {
    uint32_t size = 0;
    CallerReads reads;
    reads.AddValue(size, pDataSize);
    if (pData) reads.AddPageCheck(pData, 1);
    reads.Commit();
    const size_t onFirstPage = pData ? BytesToPageEnd(pData) : size;
    if (size > onFirstPage && size <= MaxControlDataSize)
        CallerReads().AddPageCheck(static_cast<const uint8_t*>(pData) + onFirstPage, size - onFirstPage).Commit();
    return size;
}

// A control read: the caller's size is read (and the caller's buffer checked
// to be there, in the same read), `transfer` carries a stage of that many
// zeros and leaves the reply in it, and the reply goes out with its size in
// one write. A fault in the caller's memory gives 998, a nil size 87.
template <class Transfer>
uint32_t ControlRead(uint32_t* pDataSize, void* pData, Transfer&& transfer) {
    if (uint32_t result = RequirePointers(pDataSize)) return result;
    try {
        const uint32_t size = ReadSizeCheckingBuffer(pDataSize, pData);
        if (size > MaxControlDataSize) return ERROR_INVALID_PARAMETER;
        TBytes stage(size, 0);
        if (uint32_t result = transfer(stage)) return result;
        const auto replySize = static_cast<uint32_t>(stage.size());
        CallerWrites().AddValue(pDataSize, replySize).Add(pData, stage.data(), stage.size()).Commit();
        return ERROR_SUCCESS;
    } catch (const CallerFault&) {
        return ERROR_NOACCESS;
    }
}

}  // namespace

DriverTransferBlock ControlTransferBlock(const WINUSB_SETUP_PACKET& setup) {
    DriverTransferBlock block{};
    block[0] = setup.RequestType;
    block[1] = setup.Request;
    PutWord(&block[2], setup.Value);
    PutWord(&block[4], setup.Index);
    PutWord(&block[6], setup.Length);
    PutLong(&block[8], DriverControlTimeout);
    PutLong(&block[30], DriverTransferBlockSize);  // offset of the data stage
    PutLong(&block[34], setup.Length);
    return block;
}

DriverTransferBlock BulkTransferBlock(uint8_t endpoint) {
    DriverTransferBlock block{};
    block[13] = endpoint;
    return block;
}

BOOL DriverIoControl(const SlotLease& lease, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD& bytesReturned) {
    const auto device = reinterpret_cast<HANDLE>(lease.Handles().Handle);
    return RunCancellableTransfer(
        lease,
        [&](OVERLAPPED* overlapped) {
            return DeviceIoControl(device, code, in, inSize, out, outSize, nullptr, overlapped);
        },
        bytesReturned);
}

uint32_t DriverControlIn(const SlotLease& lease, uint8_t RequestType, uint8_t Request, uint16_t Value,
                         uint16_t Index, uint32_t* pDataSize, void* pData) {
    return ControlRead(pDataSize, pData, [&](TBytes& stage) -> uint32_t {
        const auto setup = Setup(RequestType | DeviceToHost, Request, Value, Index, stage.size());
        return DriverControl(lease, setup, stage) ? ERROR_SUCCESS : LastErrorOrGenFailure();
    });
}

uint32_t VendorRequestIn(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                         uint32_t* pDataSize, void* pData) {
    SlotLease lease(DeviceIndex);
    if (!lease) return EmptySlotResult(DeviceIndex);
    const SlotHandles& handles = lease.Handles();
    if (handles.bCyUSB) return DriverControlIn(lease, VendorIn, Request, Value, Index, pDataSize, pData);
    return ControlRead(pDataSize, pData, [&](TBytes& stage) -> uint32_t {
        const auto setup = Setup(VendorIn, Request, Value, Index, stage.size());
        return WinUsbControl(lease, setup, stage) ? ERROR_SUCCESS : MapTransferError(lease);
    });
}

uint32_t VendorRequestOut(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                          uint32_t DataSize, const void* pData) {
    SlotLease lease(DeviceIndex);
    if (!lease) return EmptySlotResult(DeviceIndex);
    if (DataSize > MaxControlDataSize) return ERROR_INVALID_PARAMETER;
    if (DataSize != 0)
        if (uint32_t result = RequirePointers(pData)) return result;  // no data to send: nothing goes out
    TBytes stage;
    if (uint32_t result = NoAccessOnFault([&] { stage = CopyDataStage(pData, DataSize); })) return result;
    const auto setup = Setup(VendorOut, Request, Value, Index, DataSize);
    const bool sent = lease.Handles().bCyUSB ? DriverControl(lease, setup, stage) : WinUsbControl(lease, setup, stage);
    return sent ? ERROR_SUCCESS : MapTransferError(lease);
}

uint32_t GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                           uint32_t* pDataSize, void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        return VendorRequestIn(DeviceIndex, Request, Value, Index, pDataSize, pData);
    });
}

uint32_t GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                            uint32_t DataSize, void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        return VendorRequestOut(DeviceIndex, Request, Value, Index, DataSize, pData);
    });
}
