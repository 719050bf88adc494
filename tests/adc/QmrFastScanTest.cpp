// The QMR fast scan: the block keeps the device's scan limits, nothing but
// the request for samples goes out, and the device's trigger starts the scan.
#include <string>
#include <thread>
#include <vector>

#include "FastScanFixture.h"

namespace {

// The scan call blocks until the device is triggered or the wait runs out, so a test that wants
// samples has to fire the trigger from a second thread. The tests without that thread look at the
// time-out, and at how the block is saved, written and put back.
struct QmrFastScanTest : FastScanTest {
    // Fires the device's trigger once the scan's request for samples waits for it.
    std::thread TriggerWhenHeld() {
        return std::thread([this] {
            // A trigger fired before the request is held would find nothing to release. If it is
            // not held within HeldWithin, the thread ends without a trigger and the join still
            // returns.
            if (Model().WaitUntilHeld(HeldWithin)) Model().Trigger();
        });
    }
};

TEST_F(QmrFastScanTest, InitKeepsTheScanLimitsAndSendsNoModeRequest) {
    struct Case {
        uint16_t productId;
        uint8_t oversample;
        uint8_t fastOversample;
    };
    const std::vector<Case> cases = {
        {Analog16, 0, 1},  // raised to 1
        {Analog64, 4, 4},  // kept
    };
    for (const auto& c : cases) {
        SetUp();
        const Bytes saved = AttachWithBlock(c.productId, c.oversample);
        Bytes fast = saved;
        // The expected block is the saved one with three bytes changed, so everything else, scan
        // limits included, must come through as it was.
        fast[CalModeOffset] = 0;
        fast[TriggerModeOffset] = 0x15;
        fast[OversampleOffset] = c.fastOversample;
        EXPECT_EQ(ADC_QMR_InitFastScanV(Slot), ERROR_SUCCESS) << c.productId;
        EXPECT_EQ(Controls(), GetConfigLine(saved) + SetConfigLine(fast)) << c.productId;
        EXPECT_EQ(Slot0().QMR_FastConfig, fast) << c.productId;
        EXPECT_EQ(Slot0().QMR_FastBakConfig, saved) << c.productId;
        EXPECT_TRUE(Slot0().FastITConfig.empty()) << c.productId;
        TearDown();
    }
}

TEST_F(QmrFastScanTest, ScanAveragesSamplesFromTheSecondOnInEveryGroup) {
    AttachWithBlock(Analog64, 4);  // scan 2 to 3, both in range group 0
    ASSERT_EQ(ADC_QMR_InitFastScanV(Slot), ERROR_SUCCESS);
    GenerateSamples(4);
    ClearLog();
    std::vector<double> volts(6, UntouchedVolts);
    std::thread trigger = TriggerWhenHeld();
    EXPECT_EQ(ADC_QMR_GetFastScanV(Slot, volts.data()), ERROR_SUCCESS);
    trigger.join();
    // Two channels with 1 + 4 samples make 10 samples, and 10 samples of 2 bytes make the 20 bytes
    // read.
    EXPECT_EQ(Controls(), SamplesLine(10));  // no counter start
    EXPECT_EQ(BulkReads(), BulkLine(20));
    // Results are stored at the channel's own number, so entries outside the scan keep their
    // value.
    EXPECT_EQ(volts[0], UntouchedVolts);
    EXPECT_EQ(volts[1], UntouchedVolts);
    EXPECT_DOUBLE_EQ(volts[2], MeanVolts(2, 1, 4, 0x10));
    EXPECT_DOUBLE_EQ(volts[3], MeanVolts(3, 1, 4, 0x10));
    EXPECT_EQ(volts[4], UntouchedVolts);
}

// The device's own layout decides whether the kept block's byte 20 belongs
// to the limits, as for the fast internally timed scan.
TEST_F(QmrFastScanTest, ScanReadsTheLimitsAsTheDeviceInTheSlotHasThem) {
    AttachWithBlock(Analog64, 3);
    ASSERT_EQ(ADC_SetScanLimits(Slot, 0, 63), ERROR_SUCCESS);
    ASSERT_EQ(ADC_QMR_InitFastScanV(Slot), ERROR_SUCCESS);
    TakeOverSlot(Analog16, 15, 3);
    GenerateSamples(3);
    ClearLog();
    std::vector<double> volts(64, UntouchedVolts);
    std::thread trigger = TriggerWhenHeld();
    EXPECT_EQ(ADC_QMR_GetFastScanV(Slot, volts.data()), ERROR_SUCCESS);
    trigger.join();
    EXPECT_EQ(Controls(), SamplesLine(64));
    for (uint32_t ch = 0; ch < 16; ++ch)
        EXPECT_DOUBLE_EQ(volts[ch], MeanVolts(ch, 1, 3, static_cast<uint8_t>(0x10 + ch))) << ch;
    for (uint32_t ch = 16; ch < volts.size(); ++ch) EXPECT_EQ(volts[ch], UntouchedVolts) << ch;
}

// The time-out aborts the worker, whose read the device never completes, and
// waits for its end: nothing writes into the scan's buffer afterwards.
TEST_F(QmrFastScanTest, ScanWithoutATriggerTimesOutAndEndsItsWorker) {
    AttachWithBlock(Analog16, 0);
    ASSERT_EQ(ADC_QMR_InitFastScanV(Slot), ERROR_SUCCESS);
    std::vector<double> volts(4, UntouchedVolts);
    EXPECT_EQ(ADC_QMR_GetFastScanV(Slot, volts.data()), ERROR_TIMEOUT);
    EXPECT_EQ(volts, std::vector<double>(4, UntouchedVolts));
    EXPECT_EQ(WaitForSingleObject(Slot0().ADCWorker->Handle(), 0), WAIT_OBJECT_0);
    uint32_t bytesLeft = 99;
    EXPECT_EQ(ADC_BulkPoll(Slot, &bytesLeft), ERROR_OPERATION_ABORTED);
}

TEST_F(QmrFastScanTest, ResetWritesTheSavedBlockOnly) {
    const Bytes saved = AttachWithBlock(Analog64, 0);
    ASSERT_EQ(ADC_QMR_InitFastScanV(Slot), ERROR_SUCCESS);
    ClearLog();
    EXPECT_EQ(ADC_QMR_ResetFastScanV(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Controls(), SetConfigLine(saved));
    EXPECT_EQ(Model().Config(), saved);
}

TEST_F(QmrFastScanTest, FailedWritePutsTheSavedBlockBack) {
    const Bytes saved = AttachWithBlock(Analog64, 0);
    // A single failure: the first write fails and the second, which restores the saved block, gets
    // through.
    FailRequest(usbsim::AnalogInputModel::SetConfigRequest, 1);
    EXPECT_EQ(ADC_QMR_InitFastScanV(Slot), DeviceNotReady);
    const std::string failedWrite = SetConfigLine(Slot0().QMR_FastConfig);
    // A failed request is logged on one line, so the newline is cut off before the FAIL mark and
    // the code are added.
    EXPECT_EQ(Controls(), GetConfigLine(saved) + failedWrite.substr(0, failedWrite.size() - 1) + " FAIL " +
                              std::to_string(DeviceNotReady) + "\n" + SetConfigLine(saved));
    EXPECT_EQ(Model().Config(), saved);
}

}  // namespace
