// Declarations every subsystem shares: the prologue, the transfer layer and
// the device scan. The exported operations are declared in TARQEN.h.
#pragma once

#include <cstdint>

#include "core/DeviceTable.h"
#include "support/Win32.h"

#include <TARQEN.h>

// Prologue (resolve the index, initialize on first use, map failures).
uint32_t CheckDeviceIndex(uint32_t& DeviceIndex);
uint32_t EnsureDeviceOpen(uint32_t DeviceIndex);
uint32_t MapTransferError(uint32_t DeviceIndex);
// The same for a transfer on leased handles: a lost-device error closes and
// marks lost only the device the transfer went to, never a later occupant of
// the slot.
class SlotLease;
uint32_t MapTransferError(const SlotLease& lease);
// The result of a request that failed with `result` on a resolved slot: 2 or
// 1617 when the slot no longer holds a device (another thread closed it or
// found it lost), else what MapTransferError makes of `result` itself, never
// of an error an earlier call left behind.
uint32_t MapRequestFailure(uint32_t DeviceIndex, uint32_t result);
uint32_t RequireFirmware20(uint32_t DeviceIndex);

// Runs CheckDeviceIndex and EnsureDeviceOpen; on 0, DeviceIndex holds the slot.
uint32_t OpenDevice(uint32_t& DeviceIndex);

// Transfers on a resolved, initialized slot.
uint32_t VendorRequestIn(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                         uint32_t* pDataSize, void* pData);
uint32_t VendorRequestOut(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                          uint32_t DataSize, const void* pData);
// Bulk transfers of the library's own on an open slot: no prologue, and the
// count goes plainly to the library's own variable.
uint32_t DeviceBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                      uint32_t* pBytesTransferred);
uint32_t DeviceBulkOut(uint32_t DeviceIndex, uint32_t PipeID, const void* pData, uint32_t DataSize,
                       uint32_t* pBytesTransferred);

// Workers of other subsystems that the slot's life frees. The ended worker of
// an output stream whose device was lost (closing the device frees it):
void FreeLostStreamWorker(uint32_t DeviceIndex);
// A bulk-acquisition worker once idle, clearing ADCWorker; a running one stays
// (first-use initialization frees it):
void FreeIdleADCWorker(uint32_t DeviceIndex);

// Discovery.
void EnumDevicePaths(TStringArray& Paths, const GUID& InterfaceGuid);
void ScanDevices();
