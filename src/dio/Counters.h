// The 8254 counters: their vendor requests, how an operation names a counter,
// and the prologue every counter operation runs.
#pragma once

#include <cstdint>

constexpr uint8_t VR_CTRRead = 0x20;          // IN: count (2 bytes), optionally then the status byte
constexpr uint8_t VR_CTRMode = 0x21;          // OUT: control word in the high byte of wValue
constexpr uint8_t VR_CTRLoad = 0x22;          // OUT: count in wIndex
constexpr uint8_t VR_CTRModeLoad = 0x23;      // OUT, or IN with a 2-byte reply: control word and count
constexpr uint8_t VR_CTRSelectGate = 0x24;    // OUT: gate number in wValue
constexpr uint8_t VR_CTRReadAll = 0x25;       // IN: every count, block-major
constexpr uint8_t VR_CTRReadLatched = 0x26;   // IN: every count, then one byte of the firmware's
constexpr uint8_t VR_CTRSetWaitGates = 0x27;  // OUT: the two gates to wait on, in wIndex
constexpr uint8_t VR_CTREndWaitGates = 0x29;  // OUT: ends the gate wait

constexpr uint32_t CountersPerBlock = 3;
constexpr uint32_t CounterModes = 6;                // modes 0 to 5
constexpr uint32_t CountBytesPerBlock = 2 * CountersPerBlock;

// The 8254 control word: binary counting, low byte then high byte, `Mode`,
// and the counter select bits.
constexpr uint8_t CounterControlWord(uint32_t Counter, uint32_t Mode) {
    return static_cast<uint8_t>(Counter * 64 + 0x30 + Mode * 2);
}

// The prologue plus the test for counters: 1349 on a device without them.
// On 0, DeviceIndex holds the resolved, initialized slot.
uint32_t OpenCounterDevice(uint32_t& DeviceIndex);

// Resolves a counter address on a resolved slot in place: a non-zero Block
// names the block directly, Block 0 numbers the counters of all blocks in a
// row. On 0, Block is below Counters and Counter below 3; else 487.
uint32_t SplitCounterIndex(uint32_t DeviceIndex, uint32_t& Counter, uint32_t& Block);
