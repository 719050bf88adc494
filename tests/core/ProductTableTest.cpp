/*
 * Checks which capabilities a slot gets from its product ID. Each case attaches a device with one
 * ID, lets EnsureDeviceOpen initialize slot 0 and turns the slot's nonzero capability fields into
 * one line of text, which is compared with the expected line. Fields that are zero or false do not
 * appear, so an expected line also proves that no other listed capability was set. The expected
 * lines shared by several IDs are constants or are built by small helper functions.
 */
#include <sstream>

#include "core/TransferFixture.h"

namespace tarqen::test {
namespace {

// The capability fields of a slot that differ from zero, in declared order.
std::string Capabilities(const TDeviceData& d) {
    std::ostringstream text;
    // The unary plus promotes small integer types to int, because a uint8_t would otherwise be
    // printed as a character: 2 must give the digit, not a control code. Floating-point values
    // keep the stream's default format, so a clock of 10000000 reads 1e+07.
    auto count = [&](const char* name, auto value) {
        if (value != 0) text << name << '=' << +value << ' ';
    };
    auto flag = [&](const char* name, bool value) {
        if (value) text << name << ' ';
    };
    // The order of these calls is the order in the expected strings, so moving one breaks every
    // case that has the field. A capability that is not listed here is not checked by any case.
    count("DIOBytes", d.DIOBytes);
    count("DIOConfigBits", d.DIOConfigBits);
    count("Counters", d.Counters);
    count("Tristates", d.Tristates);
    flag("GateSelectable", d.bGateSelectable);
    count("RootClock", d.RootClock);
    flag("GetName", d.bGetName);
    count("ConfigBytes", d.ConfigBytes);
    count("ImmDACs", d.ImmDACs);
    count("ImmADCs", d.ImmADCs);
    flag("DACBoardRange", d.bDACBoardRange);
    flag("DACChannelCal", d.bDACChannelCal);
    flag("DACStream", d.bDACStream);
    flag("DACDIOClock", d.bDACDIOClock);
    count("DACsUsed", d.DACsUsed);
    flag("ADCBulk", d.bADCBulk);
    count("ADCChannels", d.ADCChannels);
    count("ADCMUXChannels", d.ADCMUXChannels);
    count("RangeShift", d.RangeShift);
    flag("DIOStream", d.bDIOStream);
    flag("DIODebounce", d.bDIODebounce);
    flag("DIOSPI", d.bDIOSPI);
    flag("SetCustomClocks", d.bSetCustomClocks);
    count("WDGBytes", d.WDGBytes);
    flag("ClearFIFO", d.bClearFIFO);
    count("FlashSectors", d.FlashSectors);
    std::string result = text.str();
    // Each entry ends in a space, and the last one is cut off. A product without capabilities
    // gives an empty string, on which pop_back would be undefined.
    if (!result.empty()) result.pop_back();
    return result;
}

struct ProductCase {
    uint16_t productId;
    const char* capabilities;
};

// Lets a failing case be reported by its product ID in hex instead of by the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const ProductCase& c) { return out << std::hex << c.productId; }

class ProductTableTest : public TransferFixture, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(ProductTableTest, SetsTheCapabilitiesOfTheProduct) {
    // The only device attached takes slot 0, the lowest free one, which is why the index is fixed
    // below.
    AttachAndScan(GetParam().productId);
    ASSERT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    const TDeviceData& slot = DeviceTable[0];
    EXPECT_EQ(Capabilities(slot), GetParam().capabilities);
    // The remembered port state has one byte for each digital port byte, so it is empty for a
    // product without digital ports.
    EXPECT_EQ(slot.LastDIOData.size(), slot.DIOBytes);
    // This holds for every product in the table, including those without any streaming capability.
    EXPECT_EQ(slot.StreamingBlockSize, DefaultStreamingBlockSize);
}

constexpr const char* AnalogIn16 =
    "DIOBytes=2 DIOConfigBits=2 Counters=1 RootClock=1e+07 GetName ConfigBytes=20 ADCBulk ADCChannels=16 "
    "ADCMUXChannels=16 ClearFIFO";
constexpr const char* AnalogIn16Outputs =
    "DIOBytes=2 DIOConfigBits=2 Counters=1 RootClock=1e+07 GetName ConfigBytes=20 ImmDACs=2 DACBoardRange ADCBulk "
    "ADCChannels=16 ADCMUXChannels=16 ClearFIFO";
// Compared with the 16-channel rows, these need one more configuration byte, 21 instead of 20, and
// have a RangeShift of 2.
constexpr const char* AnalogIn64 =
    "DIOBytes=2 DIOConfigBits=2 Counters=1 RootClock=1e+07 GetName ConfigBytes=21 ADCBulk ADCChannels=16 "
    "ADCMUXChannels=64 RangeShift=2 ClearFIFO";
constexpr const char* AnalogIn64Outputs =
    "DIOBytes=2 DIOConfigBits=2 Counters=1 RootClock=1e+07 GetName ConfigBytes=21 ImmDACs=2 DACBoardRange ADCBulk "
    "ADCChannels=16 ADCMUXChannels=64 RangeShift=2 ClearFIFO";
// The two stream groups differ in their port bytes, 1 against 4, and only the wider one has
// tristate groups.
constexpr const char* DigitalStream1 = "DIOBytes=1 DIOConfigBits=1 GetName DIOStream DIOSPI ClearFIFO";
constexpr const char* DigitalStream4 = "DIOBytes=4 DIOConfigBits=4 Tristates=2 GetName DIOStream DIOSPI ClearFIFO";
constexpr const char* Watchdog = "DIOBytes=4 DIOConfigBits=4 GetName WDGBytes=2";
// An ID without a row is no error: the device still opens successfully, just with every listed
// field zero.
constexpr const char* None = "";

// The analog-input rows with a multiplexer size by product ID.
std::string AnalogInMux(unsigned mux, bool outputs) {
    // Even with 64 channels this text differs from AnalogIn64, because these rows have a
    // RangeShift of 3 instead of 2. The outputs flag matches bit 0x100 of the product ID: 0x804A
    // has none, 0x814A has two.
    return std::string("DIOBytes=2 DIOConfigBits=2 Counters=1 RootClock=1e+07 GetName ConfigBytes=21 ") +
           (outputs ? "ImmDACs=2 DACBoardRange " : "") + "ADCBulk ADCChannels=16 ADCMUXChannels=" +
           std::to_string(mux) + " RangeShift=3 ClearFIFO";
}

// ProductCase keeps only the pointer from c_str(), so these strings must live as long as the tests
// run. A temporary returned by the helper would leave the case with a dangling pointer.
const std::string Mux32 = AnalogInMux(32, false), Mux64 = AnalogInMux(64, false), Mux96 = AnalogInMux(96, false),
                  Mux128 = AnalogInMux(128, false), Mux160 = AnalogInMux(160, false),
                  Mux32Outputs = AnalogInMux(32, true), Mux160Outputs = AnalogInMux(160, true);

// The analog-output rows with flash: outputs by bits 1-2, two inputs on even IDs.
std::string AnalogOutFlash(unsigned outputs, bool inputs) {
    // With inputs, the entry for ImmADCs stands between the outputs and the board range, since the
    // text has to follow the field order used by Capabilities.
    return "DIOBytes=2 DIOConfigBits=2 GetName ImmDACs=" + std::to_string(outputs) + (inputs ? " ImmADCs=2" : "") +
           " DACBoardRange DACChannelCal FlashSectors=32";
}

// Bits 1-2 of the ID take 4 outputs off 16 for each step. 0x8072 has the value 1 there, giving 12,
// and is even, so it has inputs; 0x8075 has the value 2, giving 8, and is odd, so it has none;
// 0x807F has the value 3, giving 4.
const std::string Out16In = AnalogOutFlash(16, true), Out16 = AnalogOutFlash(16, false),
                  Out12In = AnalogOutFlash(12, true), Out8 = AnalogOutFlash(8, false),
                  Out4In = AnalogOutFlash(4, true), Out4 = AnalogOutFlash(4, false);

// Ranges of IDs are mostly tested at both ends, with a neighbour outside expected to be empty:
// 0x8008 and 0x800A share a row, 0x800B has none. The multiplexer rows change every five IDs, so
// 0x804A to 0x804E have 32 channels and 0x804F starts the 64-channel group. Port bytes and
// configuration bits are separate values: 0x8005 has 3 bytes but 4 bits, and 0x8004 has 4 bytes
// but 32 bits. When a row is added or widened, move its boundary cases with it.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, ProductTableTest,
    ::testing::Values(
        ProductCase{0x4000, None},
        ProductCase{0x4001, "GetName ImmDACs=8 DACStream DACsUsed=5"},
        ProductCase{0x4002, "GetName ImmDACs=8 DACStream DACsUsed=5"},
        ProductCase{0x4003, "GetName ImmDACs=8"},
        ProductCase{0x4004, None},
        ProductCase{0x8000, None},
        ProductCase{0x8001,
                    "DIOBytes=4 DIOConfigBits=4 Counters=3 RootClock=3e+06 GetName DIODebounce SetCustomClocks"},
        ProductCase{0x8002, "DIOBytes=6 DIOConfigBits=6 GetName"},
        ProductCase{0x8003, "DIOBytes=12 DIOConfigBits=12 GetName"},
        ProductCase{0x8004, "DIOBytes=4 DIOConfigBits=32 GetName SetCustomClocks"},
        ProductCase{0x8005, "DIOBytes=3 DIOConfigBits=4 GetName DIODebounce"},
        ProductCase{0x8006,
                    "DIOBytes=3 DIOConfigBits=4 Counters=2 RootClock=1e+07 GetName DIODebounce SetCustomClocks"},
        ProductCase{0x8007, None},
        ProductCase{0x8008, DigitalStream1}, ProductCase{0x800A, DigitalStream1},
        ProductCase{0x800B, None},
        ProductCase{0x800C, DigitalStream4}, ProductCase{0x800F, DigitalStream4},
        ProductCase{0x8010, Watchdog}, ProductCase{0x8012, Watchdog},
        ProductCase{0x8013, None},
        ProductCase{0x8014, Watchdog}, ProductCase{0x8016, Watchdog},
        ProductCase{0x8017, None},
        ProductCase{0x8018, Watchdog}, ProductCase{0x801A, Watchdog},
        ProductCase{0x801B, None},
        ProductCase{0x801C, Watchdog}, ProductCase{0x801F, Watchdog},
        ProductCase{0x8020, "Counters=5 GateSelectable RootClock=1e+07 GetName"},
        ProductCase{0x8021, None}, ProductCase{0x802F, None},
        ProductCase{0x8030, "DIOBytes=2 DIOConfigBits=2 GetName"},
        ProductCase{0x8031, "DIOBytes=2 DIOConfigBits=2 GetName"},
        ProductCase{0x8032, "DIOBytes=3 DIOConfigBits=3 GetName"},
        ProductCase{0x8033, "DIOBytes=3 DIOConfigBits=3 GetName"},
        ProductCase{0x8034, None}, ProductCase{0x8035, None},
        ProductCase{0x8036, "DIOBytes=2 DIOConfigBits=2 GetName ImmADCs=2"},
        ProductCase{0x8037, "DIOBytes=2 DIOConfigBits=2 GetName ImmADCs=2"},
        ProductCase{0x8038, None}, ProductCase{0x803B, None},
        ProductCase{0x803C, "DIOBytes=9 DIOConfigBits=9 GetName"},
        ProductCase{0x803E, "DIOBytes=9 DIOConfigBits=9 GetName"},
        ProductCase{0x803F, None},
        ProductCase{0x8040, AnalogIn16}, ProductCase{0x8044, AnalogIn16},
        ProductCase{0x8140, AnalogIn16Outputs}, ProductCase{0x8144, AnalogIn16Outputs},
        ProductCase{0x8045, AnalogIn64}, ProductCase{0x8049, AnalogIn64},
        ProductCase{0x8145, AnalogIn64Outputs}, ProductCase{0x8149, AnalogIn64Outputs},
        ProductCase{0x804A, Mux32.c_str()}, ProductCase{0x804E, Mux32.c_str()},
        ProductCase{0x804F, Mux64.c_str()}, ProductCase{0x8053, Mux64.c_str()},
        ProductCase{0x8054, Mux96.c_str()}, ProductCase{0x8058, Mux96.c_str()},
        ProductCase{0x8059, Mux128.c_str()}, ProductCase{0x805D, Mux128.c_str()},
        ProductCase{0x805E, Mux160.c_str()}, ProductCase{0x805F, Mux160.c_str()},
        ProductCase{0x814A, Mux32Outputs.c_str()}, ProductCase{0x815F, Mux160Outputs.c_str()},
        ProductCase{0x8060, Out16In.c_str()},
        ProductCase{0x8061, None}, ProductCase{0x8067, None},
        ProductCase{0x8068, "DIOBytes=4 DIOConfigBits=4 Tristates=1 GetName DACDIOClock DIOStream ClearFIFO"},
        ProductCase{0x8069, None}, ProductCase{0x806F, None},
        ProductCase{0x8070, Out16In.c_str()}, ProductCase{0x8071, Out16.c_str()},
        ProductCase{0x8072, Out12In.c_str()}, ProductCase{0x8075, Out8.c_str()},
        ProductCase{0x8076, Out4In.c_str()}, ProductCase{0x807F, Out4.c_str()},
        ProductCase{0x8080, None},
        ProductCase{0x8101, None},  // bit 0x100 alone adds nothing
        ProductCase{0x813F, None}, ProductCase{0x8160, None},
        ProductCase{0xFFFF, None}));

}  // namespace
}  // namespace tarqen::test
