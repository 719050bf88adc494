/*
 * Decodes and edits the range and scan fields of a configuration block held in memory, and turns
 * counts into volts. The block's size alone decides whether channel numbers have 4 or 8 bits.
 */
#include "adc/ConfigBlock.h"

#include <algorithm>

namespace {

constexpr double CountScale = 1.0 / 65536.0;

bool HasScanLimitsHigh(const ConfigBlock& block) { return block.size() >= WideConfigBytes; }

}  // namespace

uint8_t ChannelRangeByte(std::span<const uint8_t> Block, uint32_t Channel, uint8_t RangeShift) {
    // With RangeShift 3, channel 130 gives group 16, which is held to 15.
    return Block[RangeCodesOffset + std::min<size_t>(Channel >> RangeShift, RangeCodeBytes - 1)];
}

uint32_t ScanStartChannel(const ConfigBlock& block) {
    const uint32_t low = block[ScanLimitsOffset] & 0x0Fu;
    return HasScanLimitsHigh(block) ? low | ((block[ScanLimitsHighOffset] & 0x0Fu) << 4) : low;
}

uint32_t ScanEndChannel(const ConfigBlock& block) {
    const uint32_t low = block[ScanLimitsOffset] >> 4;
    return HasScanLimitsHigh(block) ? low | (block[ScanLimitsHighOffset] & 0xF0u) : low;
}

void SetScanChannels(ConfigBlock& block, uint32_t StartChannel, uint32_t EndChannel) {
    if (!HasScanLimitsHigh(block)) {
        block[ScanLimitsOffset] = static_cast<uint8_t>(StartChannel | (EndChannel << 4));
        return;
    }
    // Start 0x25 and end 0x7A are stored as 0xA5 here and 0x72 in the high byte.
    block[ScanLimitsOffset] = static_cast<uint8_t>((StartChannel & 0x0F) | ((EndChannel & 0x0F) << 4));
    block[ScanLimitsHighOffset] = static_cast<uint8_t>((StartChannel >> 4) | (EndChannel & 0xF0));
}

// Code 1 with 49152 counts: 0.75 becomes 0.5, then 1, then 5 V.
double CountsToVolts(double Counts, uint8_t RangeCode) {
    double x = Counts * CountScale;
    if (RangeCode & RangeBipolarBit) x = x * 2 - 1;
    if (!(RangeCode & RangeHalfSpanBit)) x = x * 2;
    if (!(RangeCode & RangeFifthSpanBit)) x = x * 5;
    return x;
}
