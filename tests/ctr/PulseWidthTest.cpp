// The pulse-width monitor: a background thread keeps, per counter, the count
// that stood still between two readings; a fetch takes and clears it. The
// monitor ends when it is stopped or replaced and when its device leaves.
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/HangLimit.h"
#include "common/InaccessiblePage.h"
#include "CountersFixture.h"
#include "dio/PulseWidthMonitor.h"

namespace {

constexpr uint16_t Untouched = 0xBEEF;

class PulseWidthTest : public CountersTest {
protected:
    void TearDown() override {
        // A monitor a failed or lost-device test left behind ends before the bus goes.
        for (TDeviceData& device : DeviceTable) delete std::exchange(device.CtrMonitorThread, nullptr);
        CountersTest::TearDown();
    }

    // Returns once two readings taken after this call have been compared: the
    // chip answers a third only after the monitor stored what the second gave.
    static void AwaitReadings(const usbsim::Counters8254Model& chip) {
        ASSERT_TRUE(chip.WaitForAllCountsReads(chip.AllCountsReads() + 3, HangLimit)) << "the monitor stopped reading";
    }
    void AwaitReadings() { AwaitReadings(Chip()); }

    // The measurement of one counter: the result and what reached pWidth.
    static std::pair<uint32_t, uint16_t> Fetch(uint32_t block, uint32_t counter, uint32_t slot = Slot) {
        uint16_t width = Untouched;
        const uint32_t result = CTR_GetPulseWidthMeasurement(slot, block, counter, &width);
        return {result, width};
    }

    static bool MonitorEnds(uint32_t slot = Slot) {
        return WaitForSingleObject(DeviceTable[slot].CtrMonitorThread->Handle(), HangLimitMs) == WAIT_OBJECT_0;
    }
};

using Measurement = std::pair<uint32_t, uint16_t>;
const Measurement NoMeasurement{ERROR_NO_DATA_DETECTED, 0};
Measurement Measured(uint16_t width) { return {ERROR_SUCCESS, width}; }

TEST_F(PulseWidthTest, OnlyACountThatStoodStillIsMeasured) {
    AttachCounters(TwoBlocks);
    Chip().SetRunning(0, 0, true);  // changes between every two readings
    Chip().SetCount(0, 1, 1234);
    Chip().SetCount(1, 1, 4321);  // chip 0 counter 2 and the rest stand at 0
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings();
    struct Case {
        uint32_t block, counter;
        Measurement expected;
    };
    const std::vector<Case> cases = {
        {0, 0, NoMeasurement},
        {0, 1, Measured(1234)},
        {0, 2, NoMeasurement},  // 0 cannot be told from no measurement
        {0, 4, Measured(4321)},  // flat numbering: chip 1, counter 1
        {1, 0, NoMeasurement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.block << ", " << c.counter << ")");
        EXPECT_EQ(Fetch(c.block, c.counter), c.expected);
    }
    AwaitReadings();  // the standing counters are stored again; the same counter by its chip's number
    EXPECT_EQ(Fetch(1, 1), Measured(4321));
    EXPECT_EQ(Fetch(0, 1), Measured(1234));
}

TEST_F(PulseWidthTest, AFetchClearsTheEntryOfACounterThatRunsAgain) {
    AttachCounters(TwoBlocks);
    Chip().SetCount(0, 1, 1234);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings();
    EXPECT_EQ(Fetch(0, 1), Measured(1234));
    // Its first reading once running still gives 1234, so one more stable pair
    // is stored; every later pair differs.
    Chip().SetRunning(0, 1, true);
    AwaitReadings();
    EXPECT_EQ(Fetch(0, 1), Measured(1234));
    EXPECT_EQ(Fetch(0, 1), NoMeasurement);
}

TEST_F(PulseWidthTest, MeasurementsFollowTheCounts) {
    AttachCounters(ThreeBlocks);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    for (const uint16_t count : {100, 65535, 7}) {
        SCOPED_TRACE(count);
        Chip().SetCount(2, 2, count);
        AwaitReadings();
        EXPECT_EQ(Fetch(0, 8), Measured(count));
    }
}

TEST_F(PulseWidthTest, AddressesAreCheckedBeforeTheMonitor) {
    AttachCounters(TwoBlocks);
    const std::vector<std::pair<uint32_t, uint32_t>> outside = {{2, 0}, {1, 3}, {0, 6}, {0xFFFFFFFF, 0}};
    const auto expectOutside = [&] {
        for (const auto& [block, counter] : outside) {
            SCOPED_TRACE(testing::Message() << "(" << block << ", " << counter << ")");
            EXPECT_EQ(Fetch(block, counter), Measurement(ERROR_INVALID_ADDRESS, Untouched));
        }
    };
    expectOutside();
    EXPECT_EQ(Fetch(0, 5), Measurement(ERROR_FILE_NOT_FOUND, Untouched));  // no monitor
    EXPECT_EQ(CTR_StopMeasuringPulseWidth(Slot), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Sent(), "");
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    expectOutside();
}

TEST_F(PulseWidthTest, ADeviceWithoutCountersHasNoMonitor) {
    AttachCounters(NoCounters);
    uint16_t width = Untouched;
    EXPECT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(CTR_GetPulseWidthMeasurement(Slot, 0, 0, &width), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(CTR_StopMeasuringPulseWidth(Slot), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(width, Untouched);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(DeviceTable[Slot].CtrMonitorThread, nullptr);
}

TEST_F(PulseWidthTest, ABadWidthPointerKeepsTheMeasurement) {
    AttachCounters(TwoBlocks);
    Chip().SetCount(0, 1, 1234);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings();
    Chip().SetRunning(0, 1, true);  // from here on nothing is stored again
    AwaitReadings();
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    EXPECT_EQ(CTR_GetPulseWidthMeasurement(Slot, 0, 1, reinterpret_cast<uint16_t*>(page.Bytes())), ERROR_NOACCESS);
    EXPECT_EQ(CTR_GetPulseWidthMeasurement(Slot, 0, 1, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Fetch(0, 1), Measured(1234));
}

// Each reading is the counters' read-all request; after the stop no other follows.
TEST_F(PulseWidthTest, StopEndsTheReadings) {
    for (const auto binding : {usbsim::Binding::KernelDriver, usbsim::Binding::WinUSB}) {
        const uint32_t slot = binding == usbsim::Binding::KernelDriver ? 0 : 1;
        SCOPED_TRACE(slot);
        const auto device = AttachCounters(TwoBlocks, binding);
        auto& chip = *device->GetModel<usbsim::Counters8254Model>();
        chip.SetCount(0, 1, 0x04D2);
        ASSERT_EQ(CTR_StartMeasuringPulseWidth(slot), ERROR_SUCCESS);
        AwaitReadings(chip);
        EXPECT_EQ(CTR_StopMeasuringPulseWidth(slot), ERROR_SUCCESS);
        EXPECT_EQ(DeviceTable[slot].CtrMonitorThread, nullptr);
        const std::string polled = SentTo(*device);
        device->Log().Clear();
        const uint64_t reads = chip.AllCountsReads();
        uint16_t counts[6] = {};
        EXPECT_EQ(CTR_8254ReadAll(slot, counts), ERROR_SUCCESS);
        EXPECT_EQ(chip.AllCountsReads(), reads + 1);
        const std::string line = SentTo(*device);
        EXPECT_EQ(line, std::string("CTRL ") + (slot == 0 ? "KD" : "WU") +
                            " C0 25 0000 0000 000C < 00 00 D2 04 00 00 00 00 00 00 00 00\n");
        std::istringstream lines(polled);
        int count = 0;
        for (std::string text; std::getline(lines, text); ++count) ASSERT_EQ(text + '\n', line);
        EXPECT_GE(count, 3);
        EXPECT_EQ(Fetch(0, 1, slot), Measurement(ERROR_FILE_NOT_FOUND, Untouched));
        EXPECT_EQ(CTR_StopMeasuringPulseWidth(slot), ERROR_FILE_NOT_FOUND);
    }
}

// While the readings fail, a fetch answers their error, never the count stored
// before; once they succeed again, two good readings measure anew.
TEST_F(PulseWidthTest, AFailingDeviceGivesItsErrorNotAnOldCount) {
    AttachCounters(TwoBlocks);
    Chip().SetCount(0, 1, 1234);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings();
    FailRequest(usbsim::RequestMatch::Request(VR_CTRReadAll));
    Measurement fetched = Measured(1234);  // the old count, or none, until the failure is read
    for (auto end = std::chrono::steady_clock::now() + HangLimit;
         fetched.first != DeviceNotReady && std::chrono::steady_clock::now() < end;)
        fetched = Fetch(0, 1);
    EXPECT_EQ(fetched, Measurement(DeviceNotReady, 0));
    EXPECT_EQ(Fetch(0, 1), Measurement(DeviceNotReady, 0));
    Device().ClearScripts();
    AwaitReadings();
    EXPECT_EQ(Fetch(0, 1), Measured(1234));
}

TEST_F(PulseWidthTest, ASecondStartReplacesTheMonitorWithEmptyEntries) {
    AttachCounters(TwoBlocks);
    Chip().SetCount(0, 1, 1234);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings();  // 1234 stored, not fetched
    Chip().SetRunning(0, 1, true);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings();
    EXPECT_EQ(Fetch(0, 1), NoMeasurement);
    EXPECT_EQ(CTR_StopMeasuringPulseWidth(Slot), ERROR_SUCCESS);
}

// The monitor ends by itself once its device has left the slot; the
// measurements stay until it is freed.
TEST_F(PulseWidthTest, TheMonitorEndsWhenItsDeviceLeaves) {
    using Device = std::shared_ptr<usbsim::SimDevice>;
    struct Case {
        const char* name;
        usbsim::Binding binding;
        std::function<void(const Device&, uint32_t slot)> leave;
        uint32_t stopResult;
    };
    const std::vector<Case> cases = {
        {"unplugged, kernel driver", usbsim::Binding::KernelDriver, [](const Device& d, uint32_t) { Unplug(d); },
         ERROR_SUCCESS},  // a failed kernel-driver read never marks the device lost
        {"unplugged, WinUSB", usbsim::Binding::WinUSB, [](const Device& d, uint32_t) { Unplug(d); },
         ERROR_DEVICE_REMOVED},
        {"closed", usbsim::Binding::KernelDriver, [](const Device&, uint32_t slot) { TARQEN_CloseDevice(slot); },
         ERROR_FILE_NOT_FOUND},
    };
    for (uint32_t slot = 0; slot < cases.size(); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.name);
        const auto device = AttachCounters(TwoBlocks, c.binding);  // takes the next slot
        auto& chip = *device->GetModel<usbsim::Counters8254Model>();
        chip.SetCount(1, 2, 99);
        ASSERT_EQ(CTR_StartMeasuringPulseWidth(slot), ERROR_SUCCESS);
        AwaitReadings(chip);
        c.leave(device, slot);
        ASSERT_TRUE(MonitorEnds(slot));
        EXPECT_EQ(DeviceTable[slot].CtrMonitorThread->MeasuredPulseWidth[5], 99);
        EXPECT_EQ(CTR_StopMeasuringPulseWidth(slot), c.stopResult);
    }
}

// A monitor left in a slot that now holds a device with more blocks never
// reaches past its own entries; a new start measures them all.
TEST_F(PulseWidthTest, AMonitorOfAnEarlierDeviceStaysWithinItsEntries) {
    AttachCounters(TwoBlocks);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings();
    Unplug(DevicePtr());
    ASSERT_TRUE(MonitorEnds());
    ASSERT_EQ(TARQEN_CloseDevice(Slot), ERROR_SUCCESS);
    const auto larger = AttachAndScan(FiveGatedBlocks);
    ASSERT_EQ(EnsureDeviceOpen(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Fetch(0, 12), Measurement(ERROR_INVALID_ADDRESS, Untouched));
    auto& chip = *larger->GetModel<usbsim::Counters8254Model>();
    chip.SetCount(4, 0, 777);
    ASSERT_EQ(CTR_StartMeasuringPulseWidth(Slot), ERROR_SUCCESS);
    AwaitReadings(chip);
    EXPECT_EQ(Fetch(0, 12), Measured(777));
}

}  // namespace
