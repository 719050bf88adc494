// Triggered scans: started by the device's trigger, or by the time-out
// thread, which the scan reports as 1460; and the thread's own handshake.
#include <usbsim/models/ImmediateInput.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ScanFixture.h"
#include "adc/TriggerTimeout.h"

namespace {

const std::string ThreadStart = "CTRL KD 40 BF 0000 0000 0000";
constexpr int32_t TriggerWithin = 60000;  // ms; longer than any test runs

class TriggeredScanTest : public ScanTest {
protected:
    // One channel scanned with two samples, the second 0x4000 (1.25 V at 0 to 5 V).
    void AttachScanningOneChannel(uint8_t triggerMode) {
        AttachDevice(Analog16);
        SetBlock(1, 1, 1, triggerMode);
        Bytes block = Model().Config();
        block[1] = 0x02;  // 0 to 5 V
        Model().SetConfig(block);
        Model().SetChannelCounts(1, 0x4000);
    }

    size_t ThreadStarts() const {
        const auto lines = SentLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), ThreadStart));
    }
};

TEST_F(TriggeredScanTest, TriggerInTimeGivesTheScanAndNoStartIsSent) {
    AttachScanningOneChannel(0x01);
    const Bytes before = Model().Config();
    std::vector<uint16_t> counts(3, Untouched16);
    uint32_t result = 0;
    std::thread scan([&] { result = ADC_GetTrigScan(Slot, counts.data(), TriggerWithin); });
    const bool held = Model().WaitUntilHeld(HeldWithin);
    Model().Trigger();
    scan.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(counts, (std::vector<uint16_t>{Untouched16, 0x4000, Untouched16}));
    EXPECT_EQ(Sent(), "CTRL KD C0 D2 0000 0000 0014 < " + Hex(before) + "\n" + "CTRL KD 40 BE 0000 0000 0014 > " +
                          Hex(BlockWith(1, 0x05)) + "\n" + "CTRL KD 40 BC 0000 0002 0004 > 05 00 00 00\n" +
                          "BULK-IN 86 len=4 got=4\n");
}

// Without a trigger the time-out thread starts the scan: counts are withheld,
// volts handed over. Time-outs of 0 and less wait 1 ms and keep the external trigger.
TEST_F(TriggeredScanTest, NoTriggerGives1460AfterTheTimeoutThreadStartsTheScan) {
    for (const int32_t timeout : {-5, 0, 1, 20}) {
        SetUp();
        AttachScanningOneChannel(0x03);
        std::vector<uint16_t> counts(2, Untouched16);
        EXPECT_EQ(ADC_GetTrigScan(Slot, counts.data(), timeout), ERROR_TIMEOUT) << timeout;
        EXPECT_EQ(counts, std::vector<uint16_t>(2, Untouched16)) << timeout;
        EXPECT_EQ(Model().Config()[TriggerModeOffset], 0x07) << timeout;
        EXPECT_EQ(ThreadStarts(), 1u) << timeout;

        std::vector<double> volts(3, UntouchedVolts);
        EXPECT_EQ(ADC_GetTrigScanV(Slot, volts.data(), timeout), ERROR_TIMEOUT) << timeout;
        EXPECT_EQ(volts, (std::vector<double>{UntouchedVolts, 1.25, UntouchedVolts})) << timeout;
        EXPECT_EQ(ThreadStarts(), 2u) << timeout;
        TearDown();
    }
}

TEST_F(TriggeredScanTest, TriggeredVoltsInTimeGive0) {
    AttachScanningOneChannel(0x00);
    std::vector<double> volts(2, UntouchedVolts);
    uint32_t result = 0;
    std::thread scan([&] { result = ADC_GetTrigScanV(Slot, volts.data(), TriggerWithin); });
    const bool held = Model().WaitUntilHeld(HeldWithin);
    Model().Trigger();
    scan.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(volts, (std::vector<double>{UntouchedVolts, 1.25}));
    EXPECT_EQ(ThreadStarts(), 0u);
}

// A failed read ends the scan with its code; the thread ends with it.
TEST_F(TriggeredScanTest, OtherFailuresWriteNothing) {
    AttachScanningOneChannel(0x00);
    Device().FailBulk(0x86, {false, DeviceNotReady, std::nullopt, 2});
    std::vector<uint16_t> counts(2, Untouched16);
    std::vector<double> volts(2, UntouchedVolts);
    EXPECT_EQ(ADC_GetTrigScan(Slot, counts.data(), TriggerWithin), DeviceNotReady);
    EXPECT_EQ(ADC_GetTrigScanV(Slot, volts.data(), TriggerWithin), DeviceNotReady);
    EXPECT_EQ(counts, std::vector<uint16_t>(2, Untouched16));
    EXPECT_EQ(volts, std::vector<double>(2, UntouchedVolts));
    EXPECT_EQ(ThreadStarts(), 0u);
}

TEST_F(TriggeredScanTest, ImmediateInputsIgnoreTheTimeout) {
    AttachDevice(TwoImmediateInputs);
    Device().GetModel<usbsim::ImmediateInputModel>()->SetInputCounts(1, 0x8000);
    ClearLog();
    std::vector<uint16_t> counts(2, Untouched16);
    EXPECT_EQ(ADC_GetTrigScan(Slot, counts.data(), 5), ERROR_SUCCESS);
    EXPECT_EQ(counts, (std::vector<uint16_t>{0, 0x8000}));
    std::vector<double> volts(2, UntouchedVolts);
    EXPECT_EQ(ADC_GetTrigScanV(Slot, volts.data(), 5), ERROR_SUCCESS);
    EXPECT_EQ(volts, (std::vector<double>{0.0, 2.5}));
    EXPECT_EQ(Sent(),
              "CTRL KD C0 BF 0000 0000 0004 < 00 00 00 80\n"
              "CTRL KD C0 BF 0000 0000 0004 < 00 00 00 80\n");
}

// The thread's answer and what it sent agree, however the end of the wait
// and the time-out meet: no start goes out after EndWaiting.
TEST_F(TriggeredScanTest, EndWaitingAndTheStartNeverCross) {
    AttachDevice(Analog16);
    size_t startsReported = 0;
    for (int round = 0; round < 200; ++round) {
        auto thread = StartTimeoutTrigger(Slot, 0);
        for (int spin = 0; spin < round * 50; ++spin) std::this_thread::yield();
        if (thread->EndWaiting()) ++startsReported;
        const size_t startsSent = ThreadStarts();
        thread.reset();  // waits for the thread's end
        ASSERT_EQ(ThreadStarts(), startsSent) << round;
        ASSERT_EQ(startsSent, startsReported) << round;
    }
}

TEST_F(TriggeredScanTest, EndWaitingBeforeTheTimeoutSendsNothing) {
    AttachDevice(Analog16);
    ClearLog();
    auto thread = StartTimeoutTrigger(Slot, TriggerWithin);
    EXPECT_FALSE(thread->EndWaiting());
    EXPECT_EQ(thread->WaitFor(), 0u);
    EXPECT_FALSE(thread->bTimeout);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
