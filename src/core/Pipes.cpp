// The pipes of a WinUSB device, and the raw device handle.
#include <algorithm>

#include "core/CoreExports.h"
#include "core/SlotAccess.h"
#include "core/Transfer.h"
#include "core/WinUSB.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

constexpr UCHAR AlternateSetting = 0;
// Cannot be mistaken for a real entry, because WinUSB pipe types are small numbers.
constexpr uint32_t UnfilledPipeEntry = 0xFFFFFFFF;

// A pipe list entry: the pipe ID in bits 0-7, the pipe type above.
uint32_t PipeEntry(const WINUSB_PIPE_INFORMATION& pipe) {
    // A bulk pipe (type 2) with ID 0x81 gives 0x281.
    return pipe.PipeId | static_cast<uint32_t>(pipe.PipeType) << 8;
}

}  // namespace

uint32_t GetPipes(uint32_t DeviceIndex, uint32_t* pPipeCount, uint32_t* pPipes) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pPipeCount)) return result;
        const uint32_t room = ReadCallerValue(pPipeCount);
        if (uint32_t result = RequireData(pPipes, room)) return result;
        SlotLease lease(DeviceIndex);
        if (!lease) return EmptySlotResult(DeviceIndex);
        if (lease.Handles().bCyUSB) return ERROR_NOT_SUPPORTED;
        const auto handle = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(lease.Handles().Handle);

        SetLastError(ERROR_GEN_FAILURE);  // a failure that sets no error of its own
        USB_INTERFACE_DESCRIPTOR usbInterface{};
        if (!WinUSB.QueryInterfaceSettings(handle, AlternateSetting, &usbInterface)) {
            const uint32_t result = MapTransferError(lease);
            WriteCallerValue(pPipeCount, 0u);
            return result;
        }
        const uint32_t pipes = usbInterface.bNumEndpoints;
        const uint32_t filled = std::min(room, pipes);
        WriteCallerValue(pPipeCount, pipes);
        for (uint32_t i = 0; i < filled; ++i) WriteCallerValue(pPipes + i, UnfilledPipeEntry);
        for (uint32_t i = 0; i < filled; ++i) {
            SetLastError(ERROR_GEN_FAILURE);
            WINUSB_PIPE_INFORMATION pipe{};
            if (!WinUSB.QueryPipe(handle, AlternateSetting, static_cast<UCHAR>(i), &pipe))
                return MapTransferError(lease);
            WriteCallerValue(pPipes + i, PipeEntry(pipe));
        }
        return ERROR_SUCCESS;
    });
}

uint32_t GetDeviceHandle(uint32_t DeviceIndex, uint32_t* pHandle) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pHandle)) return result;
        const uint64_t handle = DeviceTable[DeviceIndex].Handle;
        if (handle == 0) return EmptySlotResult(DeviceIndex);
        WriteCallerValue(pHandle, static_cast<uint32_t>(handle));
        return ERROR_SUCCESS;
    });
}
