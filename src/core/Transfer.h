// The framing of transfers through the kernel driver, and the bulk pipes.
#pragma once

#include <array>
#include <cstdint>

#include "core/SlotAccess.h"
#include "support/Win32.h"

constexpr DWORD DriverIoctlControl = 0x220020;  // one control transfer: the block, then the data stage
constexpr DWORD DriverIoctlBulk = 0x22004B;     // one bulk transfer on the endpoint the block names

// Bulk pipes by endpoint address (bit 7: device to host).
constexpr uint8_t PipeEP2Out = 0x02;
constexpr uint8_t PipeEP6In = 0x86;
constexpr uint8_t PipeEP2In = 0x82;

// The largest byte count of one bulk transfer, a bulk acquisition or a
// continuous ring slot: 2 GiB and more is refused before anything is sent, as
// no device delivers it, no caller holds a buffer of that size, and the
// acquisition's count of bytes left is signed.
constexpr uint32_t MaxBulkBytes = 0x7FFFFFFF;

// The block the kernel driver takes ahead of every transfer.
constexpr uint32_t DriverTransferBlockSize = 38;
using DriverTransferBlock = std::array<uint8_t, DriverTransferBlockSize>;

// A control transfer's block: its setup stage, with the data stage following the block.
DriverTransferBlock ControlTransferBlock(const WINUSB_SETUP_PACKET& setup);
// A bulk transfer's block: only the endpoint.
DriverTransferBlock BulkTransferBlock(uint8_t endpoint);

// DeviceIoControl on the leased driver handle, opened for overlapped I/O;
// returns once the transfer has ended or was cancelled (995). A failure that
// sets no error of its own leaves 31.
BOOL DriverIoControl(const SlotLease& lease, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD& bytesReturned);

// A control read through the kernel driver whatever the slot's path, on
// handles the caller holds a lease on (the device-descriptor read).
uint32_t DriverControlIn(const SlotLease& lease, uint8_t RequestType, uint8_t Request, uint16_t Value,
                         uint16_t Index, uint32_t* pDataSize, void* pData);

// What an operation answers on a slot that holds no device: 1617 when the
// device was lost, else 2.
uint32_t EmptySlotResult(uint32_t DeviceIndex);
