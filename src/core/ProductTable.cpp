/*
 * Turns a USB product ID into the set of capabilities its device has. Each table row joins an
 * inclusive range of IDs to a base set and, where IDs within the range differ, to a function that
 * refines it. CapabilitiesOf finds the row, copies the base set and lets the function adjust the
 * copy. The tables are constant, so one lookup cannot affect another. EnsureDeviceOpen asks for
 * the result once it has read the ID from the device descriptor, and stores it in the slot.
 */
#include "core/ProductTable.h"

#include <algorithm>
#include <iterator>

namespace {

// Products whose ID carries bit 0x100 also have a selectable output range and two outputs.
void OutputsByBit100(ProductCapabilities& capabilities, uint16_t productId) {
    // 0x8040 returns here with its base set unchanged, while 0x8140 goes on to get the range and
    // two outputs.
    if ((productId & 0x100) == 0) return;
    capabilities.bDACBoardRange = true;
    capabilities.ImmDACs = 2;
}

// 32 multiplexed channels for each group of five IDs from 0x804A on.
void MuxChannelsByProductId(ProductCapabilities& capabilities, uint16_t productId) {
    OutputsByBit100(capabilities, productId);
    // Clearing bit 0x100 puts 0x814A in the same group as 0x804A. 0x804A to 0x804E give group 0
    // and 32 channels, 0x804F gives 64, and 0x805F gives 21 / 5 = 4 and so 160. An ID below 0x804A
    // would wrap the unsigned subtraction, so only rows starting at 0x804A or 0x814A may use this
    // function.
    const unsigned group = (static_cast<unsigned>(productId & ~0x100u) - 0x804Au) / 5;
    capabilities.ADCMUXChannels = 32 * (group + 1);
}

// Bits 1-2 give the number of outputs (16, 12, 8, 4); even IDs have two inputs.
void OutputsAndInputsByProductId(ProductCapabilities& capabilities, uint16_t productId) {
    // The mask yields 0, 2, 4 or 6, which doubled and taken from 16 gives the count. 0x8072 has 12
    // outputs and two inputs; 0x8077 has 4 outputs and keeps the base set's zero inputs. Bit 3
    // plays no part, so 0x8078 equals 0x8070.
    capabilities.ImmDACs = 16 - 2 * (productId & 6u);
    if ((productId & 1) == 0) capabilities.ImmADCs = 2;
}

struct ProductRow {
    uint16_t first;  // the IDs first to last, both included
    uint16_t last;
    ProductCapabilities capabilities;
    // Null when all IDs of the row share the base set as it stands.
    void (*refine)(ProductCapabilities&, uint16_t productId) = nullptr;
};

constexpr double Clock3MHz = 3000000.0;
constexpr double Clock10MHz = 10000000.0;

// Designated initializers must follow the order in which ProductCapabilities declares its fields;
// a field left out keeps its default.
const ProductCapabilities AnalogOutput8{.bGetName = true, .ImmDACs = 8};
// The one set that names DACsUsed; with the others, initialization leaves the slot's value alone.
const ProductCapabilities AnalogOutputStream{.bGetName = true, .ImmDACs = 8, .bDACStream = true, .DACsUsed = 5};
const ProductCapabilities DigitalStream1{
    .DIOBytes = 1, .bGetName = true, .bDIOStream = true, .bDIOSPI = true, .bClearFIFO = true};
const ProductCapabilities DigitalStream4{
    .DIOBytes = 4, .Tristates = 2, .bGetName = true, .bDIOStream = true, .bDIOSPI = true, .bClearFIFO = true};
const ProductCapabilities Watchdog{.DIOBytes = 4, .bGetName = true, .WDGBytes = 2};
const ProductCapabilities Digital2{.DIOBytes = 2, .bGetName = true};
const ProductCapabilities Digital3{.DIOBytes = 3, .bGetName = true};
const ProductCapabilities Digital2Inputs2{.DIOBytes = 2, .bGetName = true, .ImmADCs = 2};
const ProductCapabilities Digital9{.DIOBytes = 9, .bGetName = true};
const ProductCapabilities AnalogInput16{.DIOBytes = 2, .Counters = 1, .RootClock = Clock10MHz, .bGetName = true,
                                        .ConfigBytes = 20, .bADCBulk = true, .ADCChannels = 16,
                                        .ADCMUXChannels = 16, .bClearFIFO = true};
const ProductCapabilities AnalogInput64{.DIOBytes = 2, .Counters = 1, .RootClock = Clock10MHz, .bGetName = true,
                                        .ConfigBytes = 21, .bADCBulk = true, .ADCChannels = 16,
                                        .ADCMUXChannels = 64, .RangeShift = 2, .bClearFIFO = true};
// ADCMUXChannels is left out because MuxChannelsByProductId supplies it for each ID.
const ProductCapabilities AnalogInputMux{.DIOBytes = 2, .Counters = 1, .RootClock = Clock10MHz, .bGetName = true,
                                         .ConfigBytes = 21, .bADCBulk = true, .ADCChannels = 16,
                                         .RangeShift = 3, .bClearFIFO = true};
// The output count comes from OutputsAndInputsByProductId. The 32 sectors of 64 KiB make up the 2
// MiB of FlashWritableSize, and a count other than 0 is what lets RequireFlash pass.
const ProductCapabilities AnalogOutputFlash{
    .DIOBytes = 2, .bGetName = true, .bDACBoardRange = true, .bDACChannelCal = true, .FlashSectors = 32};

// The ranges do not overlap, so row order does not matter; a new row must keep it so, since the
// first match wins. IDs in the gaps, such as 0x8007, match nothing.
const ProductRow ProductTable[] = {
    {0x4001, 0x4002, AnalogOutputStream},
    {0x4003, 0x4003, AnalogOutput8},
    {0x8001, 0x8001,
     {.DIOBytes = 4, .Counters = 3, .RootClock = Clock3MHz, .bGetName = true, .bDIODebounce = true,
      .bSetCustomClocks = true}},
    {0x8002, 0x8002, {.DIOBytes = 6, .bGetName = true}},
    {0x8003, 0x8003, {.DIOBytes = 12, .bGetName = true}},
    {0x8004, 0x8004, {.DIOBytes = 4, .DIOConfigBits = 32, .bGetName = true, .bSetCustomClocks = true}},
    {0x8005, 0x8005, {.DIOBytes = 3, .DIOConfigBits = 4, .bGetName = true, .bDIODebounce = true}},
    {0x8006, 0x8006,
     {.DIOBytes = 3, .DIOConfigBits = 4, .Counters = 2, .RootClock = Clock10MHz, .bGetName = true,
      .bDIODebounce = true, .bSetCustomClocks = true}},
    {0x8008, 0x800A, DigitalStream1},
    {0x800C, 0x800F, DigitalStream4},
    {0x8010, 0x8012, Watchdog},
    {0x8014, 0x8016, Watchdog},
    {0x8018, 0x801A, Watchdog},
    {0x801C, 0x801F, Watchdog},
    {0x8020, 0x8020, {.Counters = 5, .bGateSelectable = true, .RootClock = Clock10MHz, .bGetName = true}},
    {0x8030, 0x8031, Digital2},
    {0x8032, 0x8033, Digital3},
    {0x8036, 0x8037, Digital2Inputs2},
    {0x803C, 0x803E, Digital9},
    {0x8040, 0x8044, AnalogInput16, OutputsByBit100},
    {0x8140, 0x8144, AnalogInput16, OutputsByBit100},
    {0x8045, 0x8049, AnalogInput64, OutputsByBit100},
    {0x8145, 0x8149, AnalogInput64, OutputsByBit100},
    {0x804A, 0x805F, AnalogInputMux, MuxChannelsByProductId},
    {0x814A, 0x815F, AnalogInputMux, MuxChannelsByProductId},
    {0x8060, 0x8060, AnalogOutputFlash, OutputsAndInputsByProductId},
    {0x8070, 0x807F, AnalogOutputFlash, OutputsAndInputsByProductId},
    {0x8068, 0x8068,
     {.DIOBytes = 4, .Tristates = 1, .bGetName = true, .bDACDIOClock = true, .bDIOStream = true,
      .bClearFIFO = true}},
};

}  // namespace

ProductCapabilities CapabilitiesOf(uint16_t productId) {
    const auto row = std::find_if(std::begin(ProductTable), std::end(ProductTable), [&](const ProductRow& entry) {
        return entry.first <= productId && productId <= entry.last;
    });
    // The defaults are zero counts and false flags. This is not an error: EnsureDeviceOpen still
    // marks such a device open.
    if (row == std::end(ProductTable)) return {};
    ProductCapabilities capabilities = row->capabilities;
    // Works on the local copy: 0x8147 starts from AnalogInput64, and OutputsByBit100 then adds two
    // outputs that 0x8047 does not get.
    if (row->refine) row->refine(capabilities, productId);
    return capabilities;
}
