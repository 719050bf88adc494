// Vendor control transfers over the kernel driver and WinUSB.
#include "core/Transfer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/CoreExports.h"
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

// Events for overlapped driver calls, one per call in flight, kept for reuse.
// Process-wide rather than per thread, so that no thread-exit work pins the
// library in memory and no event is left behind by a thread that ends.
class EventPool {
public:
    EventPool() = default;
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;
    ~EventPool() {
        for (HANDLE event : idle_) CloseHandle(event);
    }

    // A manual-reset event, or nullptr with the last error set.
    HANDLE Take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                HANDLE event = idle_.back();
                idle_.pop_back();
                return event;
            }
        }
        return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    void Give(HANDLE event) noexcept {
        std::lock_guard lock(mutex_);
        try {
            idle_.push_back(event);
        } catch (...) {
            CloseHandle(event);
        }
    }

private:
    std::mutex mutex_;
    std::vector<HANDLE> idle_;
};

EventPool TransferEvents;

// An event of the pool for the duration of one call.
class TransferEvent {
public:
    TransferEvent() : event_(TransferEvents.Take()) {}
    TransferEvent(const TransferEvent&) = delete;
    TransferEvent& operator=(const TransferEvent&) = delete;
    // The transfer's error is read after this, so the pool's lock must not change it.
    ~TransferEvent() {
        if (!event_) return;
        const DWORD error = GetLastError();
        TransferEvents.Give(event_);
        SetLastError(error);
    }
    HANDLE Get() const { return event_; }

private:
    HANDLE event_;
};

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
bool DriverControl(HANDLE device, const WINUSB_SETUP_PACKET& setup, TBytes& stage) {
    const DriverTransferBlock block = ControlTransferBlock(setup);
    TBytes buffer(block.begin(), block.end());
    buffer.insert(buffer.end(), stage.begin(), stage.end());
    const auto length = static_cast<DWORD>(buffer.size());
    DWORD returned = 0;
    if (!DriverIoControl(device, DriverIoctlControl, buffer.data(), length, buffer.data(), length, returned))
        return false;
    const DWORD end = std::clamp<DWORD>(returned, DriverTransferBlockSize, length);
    stage.assign(buffer.begin() + DriverTransferBlockSize, buffer.begin() + end);
    return true;
}

// One control transfer through WinUSB; after a read `stage` holds the reply.
bool WinUsbControl(uint64_t handle, const WINUSB_SETUP_PACKET& setup, TBytes& stage) {
    SetLastError(ERROR_GEN_FAILURE);  // a failure that sets no error of its own
    ULONG transferred = 0;
    if (!WinUSB.ControlTransfer(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle), setup, stage.data(),
                                static_cast<ULONG>(stage.size()), &transferred, nullptr))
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

BOOL DriverIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD& bytesReturned) {
    const TransferEvent event;
    if (!event.Get()) return FALSE;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.Get();
    SetLastError(ERROR_GEN_FAILURE);
    if (DeviceIoControl(device, code, in, inSize, out, outSize, &bytesReturned, &overlapped)) return TRUE;
    if (GetLastError() != ERROR_IO_PENDING) return FALSE;
    return GetOverlappedResult(device, &overlapped, &bytesReturned, TRUE);
}

uint32_t DriverControlIn(const SlotLease& lease, uint8_t RequestType, uint8_t Request, uint16_t Value,
                         uint16_t Index, uint32_t* pDataSize, void* pData) {
    const auto device = reinterpret_cast<HANDLE>(lease.Handles().Handle);
    return ControlRead(pDataSize, pData, [&](TBytes& stage) -> uint32_t {
        const auto setup = Setup(RequestType | DeviceToHost, Request, Value, Index, stage.size());
        return DriverControl(device, setup, stage) ? ERROR_SUCCESS : LastErrorOrGenFailure();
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
        return WinUsbControl(handles.Handle, setup, stage) ? ERROR_SUCCESS : MapTransferError(DeviceIndex);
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
    const SlotHandles& handles = lease.Handles();
    const auto setup = Setup(VendorOut, Request, Value, Index, DataSize);
    const bool sent = handles.bCyUSB ? DriverControl(reinterpret_cast<HANDLE>(handles.Handle), setup, stage)
                                     : WinUsbControl(handles.Handle, setup, stage);
    return sent ? ERROR_SUCCESS : MapTransferError(DeviceIndex);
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
