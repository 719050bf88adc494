// The table maths: rounding and limits, the nominal and measured lines, and
// the little-endian form tables are sent and stored in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "adc/CalibrationTables.h"

namespace {

// Checks the functions that build calibration tables, which hold a corrected count for each of the
// 65536 raw counts. Lines are tested at chosen entries through ExpectEntries: at the points that
// define them, between those points, and at the ends where results are limited to 0 and 65535.
struct Entry {
    uint32_t index;
    uint16_t expected;
};

void ExpectEntries(const CalTable& table, const std::vector<Entry>& entries) {
    // A wrong size leaves the helper here, before the loop could index past the end.
    ASSERT_EQ(table.size(), CalTableWords);
    for (const auto& [index, expected] : entries) EXPECT_EQ(table[index], expected) << "entry " << index;
}

// A half goes to the even neighbour: 1.5 and 2.5 both give 2, and 65534.5 gives 65534. NaN gives
// 0.
TEST(CalibrationTablesTest, LimitCalCountRoundsHalvesToEvenAndLimits) {
    const struct {
        double counts;
        uint16_t expected;
    } cases[] = {
        {0.5, 0},         {1.5, 2},       {2.5, 2},          {2.5000001, 3},  {41.49, 41},
        {-0.4, 0},        {-70000.0, 0},  {65534.5, 65534},  {65534.6, 65535}, {65535.0, 65535},
        {1e12, 65535},    {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(LimitCalCount(c.counts), c.expected) << c.counts;
}

TEST(CalibrationTablesTest, IdentityMapsEveryCountToItself) {
    const CalTable table = IdentityCalTable();
    ASSERT_EQ(table.size(), CalTableWords);
    // ASSERT stops at the first wrong entry instead of reporting up to 65536 of them.
    for (uint32_t i = 0; i < CalTableWords; ++i) ASSERT_EQ(table[i], i);
}

TEST(CalibrationTablesTest, NominalLineThroughTheNominalReadings) {
    // The line runs from 0 at count 66 to the reference at 65087, a slope of about 1.00126. Count
    // 100 gives 34 * 1.00126, rounded to 34; count 65535 would give about 65552 and is limited.
    ExpectEntries(NominalCalTable(DefaultCalReference), {{0, 0},
                                                         {66, 0},
                                                         {67, 1},
                                                         {100, 34},
                                                         {32768, 32743},
                                                         {65087, 65103},
                                                         {65535, 65535}});
    ExpectEntries(NominalCalTable(60000.0), {{66, 0}, {65087, 60000}});
}

TEST(CalibrationTablesTest, MeasuredLinesPlaceGroundAndReference) {
    // Bipolar: ground lands on 32768 and the reference about half of 65103 above it, at 65319.
    // Entry 0 would be about -19 and is limited to 0.
    ExpectEntries(MeasuredCalTable(32768.0, 65300.0, DefaultCalReference, true),
                  {{0, 0}, {32768, 32768}, {65300, 65319}});
    // Unipolar: ground 10 maps to 0 and 65110 to about 65103, so entry 65535 gives 65528 and needs
    // no limit.
    ExpectEntries(MeasuredCalTable(10.0, 65110.0, DefaultCalReference, false),
                  {{0, 0}, {10, 0}, {65100, 65093}, {65535, 65528}});
}

TEST(CalibrationTablesTest, BytesAreLittleEndianWordsAndReadBack) {
    // Only the first and last words are set, so swapped bytes or a shifted end show directly:
    // 0x1234 is stored as 34 12.
    CalTable table(CalTableWords, 0);
    table[0] = 0x1234;
    table[CalTableWords - 1] = 0xABCD;
    const std::vector<uint8_t> bytes = CalTableToBytes(table);
    ASSERT_EQ(bytes.size(), CalTableBytes);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[CalTableBytes - 2], 0xCD);
    EXPECT_EQ(bytes[CalTableBytes - 1], 0xAB);
    EXPECT_EQ(CalTableFromBytes(bytes.data()), table);
}

}  // namespace
