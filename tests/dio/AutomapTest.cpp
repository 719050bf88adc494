// The automap table travels as a whole 65-byte record with its entry count in
// the last byte; an odd size is rounded down and handed back.
#include <vector>

#include "ExtendedDigitalFixture.h"

namespace tarqen::test {
namespace {

using AutomapTest = ExtendedDigitalTest;

// The sub-command travels in the index field and there is no data, so the length is 0.
TEST_F(AutomapTest, ClearTableSendsItsSubCommand) {
    EXPECT_EQ(DIO_Automap_ClearTable(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 3C 0000 0082 0000\n");
}

TEST_F(AutomapTest, SetTableSendsTheRecord) {
    struct Case {
        uint32_t size;
        uint32_t result;
        uint32_t sizeAfter;
        uint8_t count;
    };
    // Entries are two bytes each: 7 bytes are cut to 6 and count as 3 entries, and 64 bytes give
    // the full 32. A size of 65 is refused, with the size left as it was and nothing sent.
    for (const auto& c : {Case{0, ERROR_SUCCESS, 0, 0}, Case{7, ERROR_SUCCESS, 6, 3}, Case{64, ERROR_SUCCESS, 64, 32},
                          Case{65, ERROR_BAD_LENGTH, 65, 0}}) {
        SCOPED_TRACE(c.size);
        Bytes table = Counting(c.size);
        uint32_t size = c.size;
        EXPECT_EQ(DIO_Automap_SetTable(Slot, table.data(), &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        std::vector<Command> expected;
        if (c.result == ERROR_SUCCESS) {
            // Unused bytes stay zero, since the record has the same length however few entries it
            // holds.
            Bytes record(65, 0);
            std::copy_n(table.begin(), c.sizeAfter, record.begin());
            record[64] = c.count;
            expected.push_back({0, 0x81, record});
        }
        EXPECT_EQ(Firmware().Commands(), expected);
        // Commands pile up in the simulated firmware, so they are dropped before the next case.
        Firmware().ClearCommands();
    }
}

TEST_F(AutomapTest, SevenBytesOnTheWire) {
    Bytes table = Counting(7);
    uint32_t size = 7;
    EXPECT_EQ(DIO_Automap_SetTable(Slot, table.data(), &size), ERROR_SUCCESS);
    // The seventh byte is cut off by the rounding, so its place holds zero. The length field
    // 0x0041 is 65, the whole record.
    Bytes record = {1, 2, 3, 4, 5, 6};
    record.resize(65);
    record[64] = 3;
    EXPECT_EQ(Sent(), "CTRL KD 40 3C 0000 0081 0041 > " + usbsim::HexBytes(record) + "\n");
}

TEST_F(AutomapTest, AddEntryIsLittleEndian) {
    uint16_t entry = 0x1234;
    EXPECT_EQ(DIO_Automap_AddEntry(Slot, &entry), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 3C 0000 0084 0002 > 34 12\n");
}

TEST_F(AutomapTest, TickDivisorIsOneByte) {
    uint8_t divisor = 0x7F;
    EXPECT_EQ(DIO_Automap_SetTickDivisor(Slot, &divisor), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 3C 0000 0083 0001 > 7F\n");
}

}  // namespace
}  // namespace tarqen::test
