// The analog configuration block as the device keeps it (ConfigBytes bytes,
// 20 or 21), and the conversion of counts into volts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using ConfigBlock = std::vector<uint8_t>;

// Offsets of the block's fields.
constexpr size_t RangeCodesOffset = 0;  // one byte per range group
constexpr size_t RangeCodeBytes = 16;   // groups 0-15
constexpr size_t CalModeOffset = 16;
constexpr size_t TriggerModeOffset = 17;
constexpr size_t ScanLimitsOffset = 18;      // start channel bits 0-3, end channel bits 0-3
constexpr size_t OversampleOffset = 19;      // extra samples per channel
constexpr size_t ScanLimitsHighOffset = 20;  // bits 4-7 of both channels, in 21-byte blocks
constexpr uint32_t WideConfigBytes = 21;

// A range byte: bits 0-2 the range code, bit 3 differential input.
constexpr uint8_t MaxRangeCode = 7;
constexpr uint8_t RangeBipolarBit = 0x01;
constexpr uint8_t RangeHalfSpanBit = 0x02;   // clear: 10 or 2 V span, set: 5 or 1 V
constexpr uint8_t RangeFifthSpanBit = 0x04;  // clear: 10 or 5 V span, set: 2 or 1 V
constexpr uint32_t DifferentialShift = 3;

// The range byte the range editors write: the code with the low bits of the
// differential flag (1 = differential) shifted into bits 3-7.
inline uint8_t RangeByte(uint8_t RangeCode, uint32_t bDifferential) {
    return static_cast<uint8_t>(RangeCode | ((bDifferential << DifferentialShift) & 0xFF));
}

// The range byte Channel is measured with: its group's byte. The groups past
// the last range byte (channels 128-159 at RangeShift 3) take the last one.
uint8_t ChannelRangeByte(std::span<const uint8_t> Block, uint32_t Channel, uint8_t RangeShift);

// The scan's channels, first and last included.
uint32_t ScanStartChannel(const ConfigBlock& block);
uint32_t ScanEndChannel(const ConfigBlock& block);
// Writes them; the high nibbles go to ScanLimitsHigh when the block has it.
void SetScanChannels(ConfigBlock& block, uint32_t StartChannel, uint32_t EndChannel);

// Volts of Counts (one count or a mean) measured with RangeCode; bits 3-7 of
// the code do not matter. Full scale is 65536 counts.
double CountsToVolts(double Counts, uint8_t RangeCode);
