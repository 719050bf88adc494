// What the analog-input operations share: their prologue, the guard for
// caller pointers, and the requests that move the configuration block and ask
// for samples.
#pragma once

#include <cstdint>

#include "adc/ConfigBlock.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"
#include "support/Win32.h"

// The prologue plus the test for bulk analog input: 1349 on a device without
// it. On 0, DeviceIndex holds the resolved, initialized slot.
uint32_t OpenBulkAnalogDevice(uint32_t& DeviceIndex);

// The device's block, ConfigBytes bytes, on a resolved, initialized slot.
// Bytes a short reply leaves out read as 0.
uint32_t ReadConfigBlock(uint32_t DeviceIndex, ConfigBlock& block);
// The same for a block that is changed and written back: a reply shorter
// than ConfigBytes gives 38, so no byte the device did not send goes back.
uint32_t ReadWholeConfigBlock(uint32_t DeviceIndex, ConfigBlock& block);
uint32_t WriteConfigBlock(uint32_t DeviceIndex, const ConfigBlock& block);

// VR_BulkInControl with its 4-byte control word; the sample count goes in
// wValue (bits 16-31) and wIndex (bits 0-15).
uint32_t SendBulkInControl(uint32_t DeviceIndex, uint32_t SampleCount, uint32_t ControlWord);
// Asks the device for `SampleCount` samples on pipe 0x86.
uint32_t RequestSamples(uint32_t DeviceIndex, uint32_t SampleCount);
