// The range-limit block in the device EEPROM, on a device of any product.
#include <numeric>
#include <vector>

#include "common/InaccessiblePage.h"
#include "PortsFixture.h"

namespace {

constexpr uint16_t RangeLimitsAddress = 0x1D00;
constexpr uint32_t OutOfRange = 40;

// Thirty-two distinct bytes, E0 up to FF with no wrap, so a shifted, swapped or missing byte shows
// in the comparison.
Bytes Limits() {
    Bytes limits(32);
    std::iota(limits.begin(), limits.end(), uint8_t{0xE0});
    return limits;
}

// The leading space joins the limits to the 01 that precedes them in the expected log line.
std::string LimitsText() {
    return " " + usbsim::HexBytes(Limits());
}

TEST_F(PortsTest, RangeLimitsAreWrittenAndClearedOnAnyProduct) {
    for (uint16_t productId : {uint16_t{0x8001}, uint16_t{0x8020}, uint16_t{0x4003}, uint16_t{0x1234}}) {
        SCOPED_TRACE(productId);
        // The framework runs SetUp and TearDown once around the whole body, so each further
        // product needs its own pair here. The last SetUp is matched by the framework's own
        // TearDown.
        TearDown();
        SetUp();
        AttachPorts(productId);
        // 34 bytes are one Valid byte, 32 limit bytes and one byte past the block, which has to
        // stay 55.
        Device().WriteEeprom(RangeLimitsAddress, Bytes(34, 0x55));

        EXPECT_EQ(DAC_QMR_SetRangeLimits(Slot, Limits().data()), ERROR_SUCCESS);
        Bytes block = {0x01};
        const Bytes limits = Limits();
        block.insert(block.end(), limits.begin(), limits.end());
        block.push_back(0x55);
        EXPECT_EQ(Device().ReadEeprom(RangeLimitsAddress, 34), block);

        EXPECT_EQ(DAC_QMR_ClearRangeLimits(Slot), ERROR_SUCCESS);
        block[0] = 0x00;  // only the Valid byte changes
        EXPECT_EQ(Device().ReadEeprom(RangeLimitsAddress, 34), block);

        // Setting writes flag and limits in one transfer of 0x21 = 33 bytes; clearing writes a
        // single byte at the same address and leaves the old limits in place.
        EXPECT_EQ(Sent(), "CTRL KD 40 A2 1D00 0000 0021 > 01" + LimitsText() +
                              "\n"
                              "CTRL KD 40 A2 1D00 0000 0001 > 00\n");
    }
}

TEST_F(PortsTest, RangeLimitsCopyTheCallersBytesFirst) {
    AttachPorts(0x8001);
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    struct Case {
        const char* name;
        uint32_t deviceIndex;
        const void* pLimits;
        uint32_t expected;
    };
    const Bytes limits = Limits();
    // The third case has two faults and expects the pointer's code, which shows that the limits
    // are read before the index is looked at.
    const std::vector<Case> cases = {
        {"bad pointer", Slot, page.Bytes(), ERROR_NOACCESS},
        {"nil pointer", Slot, nullptr, ERROR_INVALID_PARAMETER},
        {"bad pointer before a bad index", OutOfRange, page.Bytes(), ERROR_NOACCESS},
        {"bad index", OutOfRange, limits.data(), ERROR_INVALID_INDEX},
        {"empty slot", Slot + 1, limits.data(), ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DAC_QMR_SetRangeLimits(c.deviceIndex, c.pLimits), c.expected);
    }
    EXPECT_EQ(DAC_QMR_ClearRangeLimits(OutOfRange), ERROR_INVALID_INDEX);
    EXPECT_EQ(Sent(), "");
}

TEST_F(PortsTest, RangeLimitsPassOnAFailedWrite) {
    AttachPorts(0x8001);
    // Both calls write with request 0xA2, so this one script covers setting and clearing.
    FailRequest(0xA2);
    EXPECT_EQ(DAC_QMR_SetRangeLimits(Slot, Limits().data()), DeviceNotReady);
    EXPECT_EQ(DAC_QMR_ClearRangeLimits(Slot), DeviceNotReady);
}

}  // namespace
