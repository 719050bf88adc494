// Sync timing: the rate and durations the request carries come back to the caller.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/InaccessiblePage.h"
#include "PortsFixture.h"

namespace {

constexpr uint16_t WithSync = 0x8001;
constexpr uint16_t WithoutSync = 0x800C;
constexpr uint8_t SyncRequest = 0xC4;
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Timing = std::array<double, 4>;  // rate, durations A, B, C

class QmrSyncTest : public PortsTest {
protected:
    void SetUp() override {
        PortsTest::SetUp();
        AttachPorts(WithSync);
        // Acknowledges the sync requests without data and without a use limit, so a loop over many
        // cases needs no further replies.
        ReplyTo(SyncRequest, {});
    }

    // The four values are passed in and out through the same array, so the caller's timing is
    // overwritten with what the request carried.
    static uint32_t DoSync(Timing& timing) {
        return DIO_QMR_DoSync(Slot, &timing[0], &timing[1], &timing[2], &timing[3]);
    }
};

TEST_F(QmrSyncTest, SendsDivisorAndStepCountsAndReturnsWhatTheyMean) {
    struct Case {
        Timing given;
        const char* setup;  // wValue and wIndex
        Timing returned;
    };
    // The divisor is 3000 / rate, rounded and kept within 1 to 255, and it is the low byte of
    // wValue. The high byte holds the steps of A; wIndex holds C above B. At rate 1000 the divisor
    // is 3 and the durations 1, 2, 3 become 3, 6, 9 steps, hence 0303 0906. Duration 0.5 is 1.5
    // steps, rounds to 2 and comes back as 0.667. Duration 100 would be 300 steps, is held at 255
    // and comes back as 85.
    const std::vector<Case> cases = {
        {{1000, 1, 2, 3}, "0303 0906", {1000.0, 1.0, 2.0, 3.0}},
        {{1200, 0, 0, 0}, "0002 0000", {1500.0, 0, 0, 0}},  // 2.5 rounds to even
        {{5000, 0, 0, 0}, "0001 0000", {3000.0, 0, 0, 0}},
        {{3000, 0, 0, 0}, "0001 0000", {3000.0, 0, 0, 0}},
        {{12, 0, 0, 0}, "00FA 0000", {12.0, 0, 0, 0}},
        {{11.741682974559687, 0, 0, 0}, "00FF 0000", {11.764705882352942, 0, 0, 0}},  // 256 lowered to 255
        {{Infinity, 0, 0, 0}, "0001 0000", {3000.0, 0, 0, 0}},
        {{1000, 0.1, 0.5, 100}, "0003 FF02", {1000.0, 0.0, 0.6666666666666666, 85.0}},
        {{1000, -1, 0, Infinity}, "FD03 FF00", {1000.0, -1.0, 0.0, 85.0}},  // no lower limit
        {{1000, -100, 0, 0}, "D403 0000", {1000.0, -100.0, 0.0, 0.0}},   // -300 sent as its low byte
        {{1000, -0.1, -0.0, -0.5 / 3}, "0003 0000", {1000.0, 0.0, 0.0, 0.0}},  // step count 0: +0.0, not -0.0
        // Sync off: every value becomes 0, whatever the durations.
        {{11.7, 1, 2, 3}, "0000 0000", {0, 0, 0, 0}},
        {{-1, NaN, NaN, NaN}, "0000 0000", {0, 0, 0, 0}},
        {{0, 1, 2, 3}, "0000 0000", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.given));
        // Sent() returns the whole log, and the check below expects just this case's request.
        Device().Log().Clear();
        Timing timing = c.given;
        EXPECT_EQ(DoSync(timing), ERROR_SUCCESS);
        EXPECT_EQ(timing, c.returned);
        // -0.0 compares equal to 0.0, so the comparison above would miss a wrong sign.
        for (size_t i = 0; i < timing.size(); ++i)
            EXPECT_EQ(std::signbit(timing[i]), std::signbit(c.returned[i])) << "value " << i;
        EXPECT_EQ(Sent(), std::string("CTRL KD 40 C4 ") + c.setup + " 0000\n");
    }
}

TEST_F(QmrSyncTest, ValueThatNoCountCanCarryGives87AndChangesNothing) {
    // An infinite duration is held at the upper limit, but minus infinity has no lower limit to
    // stop it and is refused. A NaN duration is refused only while sync is on: the table above
    // accepts it with rate -1.
    const std::vector<Timing> cases = {
        {NaN, 1, 2, 3},
        {1000, 1, NaN, 3},
        {1000, 1, 2, -Infinity},
        {1000, -1e308, 2, 3},  // its step count overflows
    };
    for (const auto& given : cases) {
        SCOPED_TRACE(testing::PrintToString(given));
        Timing timing = given;
        EXPECT_EQ(DoSync(timing), ERROR_INVALID_PARAMETER);
        // NaN is unequal to itself, so an unchanged NaN needs its own test.
        for (size_t i = 0; i < timing.size(); ++i)
            EXPECT_TRUE(timing[i] == given[i] || (std::isnan(timing[i]) && std::isnan(given[i])));
    }
    EXPECT_EQ(Sent(), "");
}

// Rate 1200 comes back as 1500 although the request failed, so changed values are no sign that the
// device took them.
TEST_F(QmrSyncTest, FailedRequestGivesItsCodeAfterTheValuesAreStored) {
    FailRequest(SyncRequest);
    Timing timing = {1200, 1, 2, 3};
    EXPECT_EQ(DoSync(timing), DeviceNotReady);
    EXPECT_EQ(timing, (Timing{1500.0, 1.0, 2.0, 3.0}));
}

TEST_F(QmrSyncTest, BadPointerGives998NilOne87AndNeitherSendsAnything) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    auto* bad = reinterpret_cast<double*>(page.Bytes());
    double rate = 1000, a = 1, b = 2;
    EXPECT_EQ(DIO_QMR_DoSync(Slot, &rate, &a, &b, bad), ERROR_NOACCESS);
    EXPECT_EQ(DIO_QMR_DoSync(Slot, nullptr, &a, &b, &a), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "");
}

// Without sync support the caller's values stay as given; they are not set to 0 as they are when a
// rate turns sync off.
TEST_F(PortsTest, SyncOnDeviceWithoutSyncGives1349AndSendsNothing) {
    AttachPorts(WithoutSync);
    Timing timing = {1000, 1, 2, 3};
    EXPECT_EQ(DIO_QMR_DoSync(Slot, &timing[0], &timing[1], &timing[2], &timing[3]), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(timing, (Timing{1000, 1, 2, 3}));
    EXPECT_EQ(Sent(), "");
}

}  // namespace
