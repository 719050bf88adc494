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

// The one buffer of a control transfer: room for the driver's block, then
// the data stage in place, which a read cuts to the reply.
class TControlBuffer {
public:
    explicit TControlBuffer(size_t stageSize) : bytes_(DriverTransferBlockSize + stageSize), stageSize_(stageSize) {}

    uint8_t* Stage() { return bytes_.data() + DriverTransferBlockSize; }
    size_t StageSize() const { return stageSize_; }
    void CutStage(size_t size) { stageSize_ = std::min(size, stageSize_); }
    // The block and the stage, as the kernel driver takes them.
    uint8_t* Whole() { return bytes_.data(); }
    DWORD WholeSize() const { return static_cast<DWORD>(DriverTransferBlockSize + stageSize_); }

private:
    TBytes bytes_;
    size_t stageSize_;
};

// One control transfer through the kernel driver, its block built in front of the stage.
bool DriverControl(const SlotLease& lease, const WINUSB_SETUP_PACKET& setup, TControlBuffer& buffer) {
    const DriverTransferBlock block = ControlTransferBlock(setup);
    std::copy(block.begin(), block.end(), buffer.Whole());
    const DWORD length = buffer.WholeSize();
    DWORD returned = 0;
    if (!DriverIoControl(lease, DriverIoctlControl, buffer.Whole(), length, buffer.Whole(), length, returned))
        return false;
    buffer.CutStage(std::clamp<DWORD>(returned, DriverTransferBlockSize, length) - DriverTransferBlockSize);
    return true;
}

// One control transfer through WinUSB on the stage alone.
bool WinUsbControl(const SlotLease& lease, const WINUSB_SETUP_PACKET& setup, TControlBuffer& buffer) {
    const auto usbInterface = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(lease.Handles().Handle);
    DWORD transferred = 0;
    if (!RunCancellableTransfer(
            lease,
            [&](OVERLAPPED* overlapped) {
                return WinUSB.ControlTransfer(usbInterface, setup, buffer.Stage(),
                                              static_cast<ULONG>(buffer.StageSize()), nullptr, overlapped);
            },
            transferred))
        return false;
    buffer.CutStage(transferred);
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
        TControlBuffer buffer(size);
        if (uint32_t result = transfer(buffer)) return result;
        const auto replySize = static_cast<uint32_t>(buffer.StageSize());
        CallerWrites().AddValue(pDataSize, replySize).Add(pData, buffer.Stage(), buffer.StageSize()).Commit();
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
    return ControlRead(pDataSize, pData, [&](TControlBuffer& buffer) -> uint32_t {
        const auto setup = Setup(RequestType | DeviceToHost, Request, Value, Index, buffer.StageSize());
        return DriverControl(lease, setup, buffer) ? ERROR_SUCCESS : LastErrorOrGenFailure();
    });
}

uint32_t VendorRequestIn(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                         uint32_t* pDataSize, void* pData) {
    SlotLease lease(DeviceIndex);
    if (!lease) return EmptySlotResult(DeviceIndex);
    const SlotHandles& handles = lease.Handles();
    if (handles.bCyUSB) return DriverControlIn(lease, VendorIn, Request, Value, Index, pDataSize, pData);
    return ControlRead(pDataSize, pData, [&](TControlBuffer& buffer) -> uint32_t {
        const auto setup = Setup(VendorIn, Request, Value, Index, buffer.StageSize());
        return WinUsbControl(lease, setup, buffer) ? ERROR_SUCCESS : MapTransferError(lease);
    });
}

uint32_t VendorRequestOut(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                          uint32_t DataSize, const void* pData) {
    SlotLease lease(DeviceIndex);
    if (!lease) return EmptySlotResult(DeviceIndex);
    if (DataSize > MaxControlDataSize) return ERROR_INVALID_PARAMETER;
    if (DataSize != 0)
        if (uint32_t result = RequirePointers(pData)) return result;  // no data to send: nothing goes out
    TControlBuffer buffer(DataSize);
    if (uint32_t result = NoAccessOnFault([&] { ReadCallerMemory(buffer.Stage(), pData, DataSize); }))
        return result;
    const auto setup = Setup(VendorOut, Request, Value, Index, DataSize);
    const bool sent =
        lease.Handles().bCyUSB ? DriverControl(lease, setup, buffer) : WinUsbControl(lease, setup, buffer);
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
