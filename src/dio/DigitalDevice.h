// What every digital I/O operation runs first, and the sizes of its masks.
#pragma once

#include <cstdint>

#include "core/DeviceTable.h"

// The prologue plus the test for digital ports: 1349 on a device without
// them. On 0, DeviceIndex holds the resolved, initialized slot.
uint32_t OpenDigitalDevice(uint32_t& DeviceIndex);

// Bytes of the output-enable mask and of the tristate mask.
inline uint32_t OutMaskBytes(const TDeviceData& device) { return (device.DIOConfigBits + 7) / 8; }
inline uint32_t TristateMaskBytes(const TDeviceData& device) { return (device.Tristates + 7) / 8; }
