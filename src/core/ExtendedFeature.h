// The sub-commands of VR_ExtendedFeature (carried in wIndex) and the helpers
// every sender of them uses.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CoreRequests.h"
#include "support/CallerMemory.h"

namespace SubCommand {
constexpr uint16_t SaveStateAsDefaults = 0x10;     // OUT, wValue DefaultsGuardWord, no data
constexpr uint16_t RestoreFactoryDefaults = 0x11;  // OUT, wValue DefaultsGuardWord, no data
constexpr uint16_t GetDefaultsTable = 0x20;        // IN, wValue 0: the defaults table
constexpr uint16_t SetDefaultsTable = 0x22;        // OUT, wValue DefaultsGuardWord: the defaults table
constexpr uint16_t DebounceConfig = 0x51;          // OUT: the debounce configuration
constexpr uint16_t LatchDivisor = 0x63;            // OUT: 1 byte
constexpr uint16_t PwmSetAll = 0x71;               // OUT: divisor byte, PWM data, count
constexpr uint16_t AutomapSetTable = 0x81;         // OUT: table, count
constexpr uint16_t AutomapClearTable = 0x82;       // OUT, no data
constexpr uint16_t AutomapTickDivisor = 0x83;      // OUT: 1 byte
constexpr uint16_t AutomapAddEntry = 0x84;         // OUT: 2 bytes, little-endian
constexpr uint16_t GlobalTickRate = 0x8001;        // OUT, wValue 0xFFFF - tick divisor, no data
}  // namespace SubCommand

// wValue of the sub-commands that change the stored defaults, as the firmware expects it.
constexpr uint16_t DefaultsGuardWord = 0xDEFA;

// The prologue plus RequireFirmware20 (50 without the newer feature set).
// On 0, DeviceIndex holds the resolved, initialized slot.
uint32_t OpenFirmware20Device(uint32_t& DeviceIndex);

// One OUT sub-command on a device that passed OpenFirmware20Device.
uint32_t SendExtendedFeature(uint32_t DeviceIndex, uint16_t SubCommand, uint16_t Value, uint32_t DataSize = 0,
                             const void* pData = nullptr);

// Reads DataSize from pDataSize and copies DataSize bytes from pData into
// `table`: 24 above MaxSize, 998 for a fault in pData.
uint32_t ReadCallerTable(const void* pData, const uint32_t* pDataSize, uint32_t MaxSize, std::vector<uint8_t>& table);
