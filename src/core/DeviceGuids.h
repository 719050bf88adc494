// The device-interface classes the scan enumerates.
#pragma once

#include "support/Win32.h"

// WinUSB first, the kernel driver second.
inline constexpr GUID DeviceInterfaceGuids[2] = {
    {0x88D87F5A, 0xEA16, 0x93FC, {0x21, 0x65, 0x39, 0xC9, 0x1C, 0x36, 0xC9, 0x6E}},
    {0xD52D27E3, 0xCF76, 0x25EB, {0x72, 0xEA, 0x59, 0x6F, 0x22, 0x34, 0xC0, 0xE1}},
};

// Devices bound to WinUSB.
inline constexpr const GUID& WinUSBInterfaceGuid = DeviceInterfaceGuids[0];
// Devices bound to the CyUSB kernel driver.
inline constexpr const GUID& DriverInterfaceGuid = DeviceInterfaceGuids[1];
