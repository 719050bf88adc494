// What each product offers, by USB product ID: the capability fields that
// first-use initialization gives a slot.
#pragma once

#include <cstdint>
#include <optional>

// The capability values of one product; a field a product does not name
// keeps the value given here.
struct ProductCapabilities {
    uint32_t DIOBytes = 0;
    uint32_t DIOConfigBits = 0;  // 0: one bit per port (DIOBytes)
    uint32_t Counters = 0;
    uint32_t Tristates = 0;
    bool bGateSelectable = false;
    double RootClock = 0.0;
    bool bGetName = false;
    uint32_t ConfigBytes = 0;
    uint32_t ImmDACs = 0;
    uint32_t ImmADCs = 0;
    bool bDACBoardRange = false;
    bool bDACChannelCal = false;
    bool bDACStream = false;
    bool bDACDIOClock = false;
    std::optional<int32_t> DACsUsed{};  // empty: the slot keeps its value
    bool bADCBulk = false;
    uint32_t ADCChannels = 0;
    uint32_t ADCMUXChannels = 0;
    uint8_t RangeShift = 0;
    bool bDIOStream = false;
    bool bDIODebounce = false;
    bool bDIOSPI = false;
    bool bSetCustomClocks = false;
    uint32_t WDGBytes = 0;
    bool bClearFIFO = false;
    int32_t FlashSectors = 0;
};

// The capabilities of a product; an unknown product ID has none.
ProductCapabilities CapabilitiesOf(uint16_t productId);
