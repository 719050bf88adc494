// Frequency output: counters 1 and 2 of a block loaded with the two divisors,
// the rate obtained written back first; a rate of 0 or below halts them.
#include <cmath>
#include <limits>
#include <vector>

#include "CountersFixture.h"

namespace {

TEST_F(CountersTest, OutputLoadsTheCascadeOfTheBlock) {
    struct Case {
        uint16_t product;
        uint32_t block;
        double hz, obtained;
        const char* sent;
    };
    const std::vector<Case> cases = {
        {FiveGatedBlocks, 0, 1000, 1000,
         "CTRL KD 40 23 7400 0064 0000\n"
         "CTRL KD 40 23 B600 0064 0000\n"},
        {FiveGatedBlocks, 4, 7, 10000000.0 / (18797.0 * 76),
         "CTRL KD 40 23 7404 496D 0000\n"
         "CTRL KD 40 23 B604 004C 0000\n"},
        {ThreeBlocks, 2, 1000, 1000,  // 3 MHz
         "CTRL KD 40 23 7402 003C 0000\n"
         "CTRL KD 40 23 B602 0032 0000\n"},
        {ThreeBlocks, 1, 1000000, 750000,
         "CTRL KD 40 23 7401 0002 0000\n"
         "CTRL KD 40 23 B601 0002 0000\n"},
    };
    const auto fiveBlocks = AttachCounters(FiveGatedBlocks);  // slot 0
    const auto threeBlocks = AttachCounters(ThreeBlocks);     // slot 1
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz on block " << c.block);
        const bool five = c.product == FiveGatedBlocks;
        usbsim::SimDevice& device = five ? *fiveBlocks : *threeBlocks;
        device.Log().Clear();
        double hz = c.hz;
        EXPECT_EQ(CTR_StartOutputFreq(five ? 0 : 1, c.block, &hz), ERROR_SUCCESS);
        // The caller's rate is replaced by the one the divisors really produce.
        EXPECT_EQ(hz, c.obtained);
        EXPECT_EQ(SentTo(device), c.sent);
    }
}

// The stop path sends the same two control words as a start, but through the mode request, which
// carries no count. An 8254 counter given a control word waits for a new count, so the output
// stays halted.
TEST_F(CountersTest, RateOfZeroOrBelowHaltsTheCounters) {
    AttachCounters(FiveGatedBlocks);
    for (double hz : {0.0, -0.0, -5.0, -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(hz);
        ClearLog();
        double rate = hz;
        EXPECT_EQ(CTR_StartOutputFreq(Slot, 1, &rate), ERROR_SUCCESS);
        // -0.0 compares equal to 0.0, so the sign is checked separately to show that the rate was
        // not rewritten.
        EXPECT_EQ(std::signbit(rate), std::signbit(hz));
        EXPECT_EQ(rate, hz);
        EXPECT_EQ(Sent(),
                  "CTRL KD 40 21 7401 0000 0000\n"
                  "CTRL KD 40 21 B601 0000 0000\n");
    }
}

TEST_F(CountersTest, OutputChecksBlockThenRatePointer) {
    AttachCounters(FiveGatedBlocks);
    double hz = 1000;
    // Both arguments are wrong here, and the block's error wins. With five blocks, 5 is the first
    // number out of range and 4 the last that is valid.
    EXPECT_EQ(CTR_StartOutputFreq(Slot, 5, nullptr), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(CTR_StartOutputFreq(Slot, 5, &hz), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(CTR_StartOutputFreq(Slot, 4, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hz, 1000);
    EXPECT_EQ(Sent(), "");
}

TEST_F(CountersTest, RateWithoutDivisorsSendsNothing) {
    AttachCounters(FiveGatedBlocks);
    // NaN is not less than or equal to 0 and the smallest denormal is above it, so neither takes
    // the stop path; both fail for want of divisors.
    for (double hz : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()}) {
        SCOPED_TRACE(hz);
        double rate = hz;
        EXPECT_EQ(CTR_StartOutputFreq(Slot, 0, &rate), ERROR_INVALID_DATA);
        // NaN never equals itself, so an unchanged NaN needs isnan.
        EXPECT_TRUE(std::isnan(hz) ? std::isnan(rate) : rate == hz);
    }
    EXPECT_EQ(Sent(), "");
}

// Both requests go out; the first that failed is the result, on the start
// and the stop path.
TEST_F(CountersTest, FirstFailedRequestIsTheResult) {
    AttachCounters(FiveGatedBlocks);
    // Counter 1 failing is reported; counter 2 is still loaded.
    FailRequest({0x40, VR_CTRModeLoad, 0x7400, std::nullopt});
    double hz = 1000;
    EXPECT_EQ(CTR_StartOutputFreq(Slot, 0, &hz), DeviceNotReady);
    // 100 is the second divisor for 1000 Hz, so counter 2 was loaded although counter 1 had
    // failed.
    EXPECT_EQ(Chip().CounterState(0, 2).load, 100);

    // This matches the request for any counter, so now both loads fail. 50 Hz uses 500 and 400,
    // seen below as 01F4 and 0190.
    FailRequest(usbsim::RequestMatch::Request(VR_CTRModeLoad));
    hz = 50;
    EXPECT_EQ(CTR_StartOutputFreq(Slot, 0, &hz), DeviceNotReady);
    EXPECT_EQ(hz, 50);  // written back before the requests: the rate obtained is exact

    // Stopping uses a different request from loading, so it needs its own failure; again only
    // counter 1 of block 0 is hit.
    FailRequest({0x40, VR_CTRMode, 0x7400, std::nullopt});
    hz = 0;
    EXPECT_EQ(CTR_StartOutputFreq(Slot, 0, &hz), DeviceNotReady);
    // The log is not cleared between the three calls, so it shows two requests from each, in call
    // order, with counter 1 before counter 2.
    EXPECT_EQ(Sent(),
              "CTRL KD 40 23 7400 0064 0000 FAIL 21\n"
              "CTRL KD 40 23 B600 0064 0000\n"
              "CTRL KD 40 23 7400 01F4 0000 FAIL 21\n"
              "CTRL KD 40 23 B600 0190 0000 FAIL 21\n"
              "CTRL KD 40 21 7400 0000 0000 FAIL 21\n"
              "CTRL KD 40 21 B600 0000 0000\n");
}

}  // namespace
