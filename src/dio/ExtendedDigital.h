// Requests, limits and shared steps of the automap, PWM, latch and debounce
// operations. Their data is the firmware's: the library moves it unchanged.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint8_t VR_DIOLatchRead = 0x14;  // IN: latch sets C, A, B of DIOBytes bytes each
constexpr uint8_t VR_DIODebRead = 0x15;    // IN: the debounced inputs, DIOBytes bytes
constexpr uint32_t LatchSets = 3;

constexpr uint32_t MaxAutomapTableSize = 64;   // 32 entries of 2 bytes
constexpr uint32_t MaxPwmDataSize = 16;
constexpr uint32_t MaxDebounceConfigSize = 1024;

// The record of a table of 2-byte entries: `DataOffset` bytes ahead of the
// caller's data, room for `MaxDataSize` bytes of it, and the entry count in
// the last byte. Reads DataSize from pDataSize: 24 above MaxDataSize; an odd
// size is rounded down and stored back. 998 for a fault in pData.
uint32_t BuildCountedRecord(const void* pData, uint32_t* pDataSize, uint32_t MaxDataSize, uint32_t DataOffset,
                            std::vector<uint8_t>& record);

// Sends the caller's byte at pByte as the one-byte data stage of a
// sub-command; 998 for a fault in pByte.
uint32_t SendCallerByte(uint32_t DeviceIndex, uint16_t SubCommand, const uint8_t* pByte);
