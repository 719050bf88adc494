// Requests of the SPI port and of the QMR product group, the sync timing they
// carry, and the range-limit block the group keeps in the device EEPROM.
#pragma once

#include <array>
#include <cstdint>

#include "core/Eeprom.h"

constexpr uint8_t VR_SPIWrite = 0xC0;  // OUT, wValue the value, wIndex register + 256 x address, no data
constexpr uint8_t VR_SPIRead = 0xC1;   // IN, wIndex register + 256 x address: the register value, 1 byte

// wIndex of an SPI request: the register in the low byte, the address in the high byte.
constexpr uint16_t SpiRegisterIndex(uint8_t Address, uint8_t Register) {
    return static_cast<uint16_t>(Register | Address << 8);
}

constexpr uint8_t VR_QMRDoSync = 0xC4;            // OUT, wValue divisor + 256 x A, wIndex B + 256 x C, no data
constexpr uint8_t VR_QMRDebounce = 0x18;          // OUT sets the debounce count, IN reads the debounced inputs
constexpr uint16_t QMRDebounceSetIndex = 0x0100;  // OUT, wValue the debounce count, no data
constexpr uint16_t QMRDebounceReadIndex = 0x0101;  // IN: 2 bytes per port
constexpr uint32_t QMRDebounceBytesPerPort = 2;

// Sync timing: the rate is 3000 Hz over a divisor of 1 to 255, each duration
// a count of 1/3 steps, at most 255.
constexpr double SyncBaseHz = 3000.0;
constexpr double SyncOffBelowHz = 11.741682974559687;  // the double nearest 3000 / 255.5
constexpr double SyncStepsPerUnit = 3.0;
constexpr double SyncUnitsPerStep = 0.3333333333333333;  // the double nearest 1/3
constexpr double SyncMaxCount = 255.0;                    // of the divisor and of each step count

// The block at RangeLimitsEEPROMAddress. The library only writes it; what
// the limits mean belongs to the device.
struct RangeLimitsBlock {
    uint8_t Valid;                  // RangeLimitsValid when written, RangeLimitsCleared when cleared
    std::array<uint8_t, 32> Limits;  // the caller's bytes, unchanged
};
static_assert(sizeof(RangeLimitsBlock) == RangeLimitsBlockSize);
constexpr uint8_t RangeLimitsValid = 0x01;
constexpr uint8_t RangeLimitsCleared = 0x00;
