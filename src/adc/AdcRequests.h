// Vendor requests of analog input, and the control words that go with them.
#pragma once

#include <cstdint>

constexpr uint8_t VR_ADCGetConfig = 0xD2;  // IN: the ConfigBlock, ConfigBytes bytes
constexpr uint8_t VR_ADCSetConfig = 0xBE;  // OUT: a new ConfigBlock, ConfigBytes bytes

// Control word of VR_BulkInControl: acquire the samples counted by wValue
// (bits 16-31) and wIndex (bits 0-15).
constexpr uint32_t BulkInAcquireSamples = 5;

// OUT: starts the acquisition the block describes (wIndex: the channel).
// IN: the immediate inputs' counts, 16-bit little-endian, input 0 first.
constexpr uint8_t VR_ADCImmediate = 0xBF;
