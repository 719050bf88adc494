// Every wait on a device that never answers can be ended: each operation is
// started against such a device, then aborted, ended, closed or unplugged;
// both calls return within the bound with their codes, and nothing is left
// running or holding the device.
#include <chrono>
#include <functional>
#include <future>

#include <TARQEN.h>

#include "adc/AdcRequests.h"
#include "adc/BulkAcquisition.h"
#include "adc/ContBufThreads.h"
#include "common/DeviceFixture.h"
#include "common/HangLimit.h"
#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "core/Transfer.h"
#include "dio/Counters.h"
#include "dio/PulseWidthMonitor.h"
#include "support/Thread.h"

namespace tarqen::test {
namespace {

constexpr uint16_t AnalogInput = 0x8040;  // bulk analog input and one counter block
constexpr uint16_t GatedCounters = 0x8020;

uint8_t Buffer[1024];

void CountCallback(uint16_t*, uint32_t, uint32_t, uint32_t) {}

// The device holds every counter reading, for good.
void HoldCounterReads(usbsim::SimDevice& device) {
    usbsim::ScriptedReply reply;
    reply.reply = usbsim::ControlReply::Ack(Bytes(6, 0));
    reply.delay = std::chrono::hours(1);
    device.Script(usbsim::RequestMatch::Request(VR_CTRReadAll), reply);
}

// The device acknowledges a request for samples but never sends them.
void IgnoreSampleRequests(usbsim::SimDevice& device) {
    device.Answer(usbsim::RequestMatch::Request(VR_BulkInControl), usbsim::ControlReply::Ack());
}

// The device acknowledges the software start of a scan but never samples.
void IgnoreScanStarts(usbsim::SimDevice& device) {
    device.Answer(usbsim::RequestMatch::Request(VR_ADCImmediate), usbsim::ControlReply::Ack());
}

uint32_t WaitForBulkWorker() {
    ADC_BulkAcquire(Slot, 4, Buffer);
    if (const TADCWorker* worker = DeviceTable[Slot].ADCWorker) WaitForSingleObject(worker->Handle(), INFINITE);
    uint32_t bytesLeft = 0;
    return ADC_BulkPoll(Slot, &bytesLeft);
}

uint32_t BulkRead() {
    uint32_t received = 0;
    return KVO_GenericBulkIn(Slot, PipeEP6In, Buffer, 4, &received);
}

uint32_t GateWait() {
    uint16_t data = 0;
    return CTR_WaitForGate(Slot, 1, &data);
}

uint32_t Scan() {
    uint16_t counts[16] = {};
    return ADC_GetScan(Slot, counts);
}

uint32_t CloseDevice() { return TARQEN_CloseDevice(Slot); }
uint32_t EndContinuous() {
    uint32_t status = 0;
    return ADC_BulkContinuousEnd(Slot, &status);
}

struct WaitCase {
    const char* name;
    uint16_t product;
    Binding binding;
    std::function<void(usbsim::SimDevice&)> neverAnswer;
    std::function<uint32_t()> begin;  // runs until its wait ends (a worker's start returns at once)
    uint32_t begun;
    bool unplug;                      // ended by unplugging instead of `end`
    std::function<uint32_t()> end;
    uint32_t ended;
};

class EveryWaitEndsTest : public DeviceFixture, public ::testing::WithParamInterface<WaitCase> {
protected:
    void TearDown() override {
        CTR_StopMeasuringPulseWidth(Slot);
        FreeIdleADCWorker(Slot);
        DeviceFixture::TearDown();
    }
};

TEST_P(EveryWaitEndsTest, TheWaitEndsWithItsCodeAndLeavesNothingRunning) {
    const WaitCase& c = GetParam();
    auto device = AttachAndScan(c.product, c.binding);
    ASSERT_EQ(EnsureDeviceOpen(Slot), ERROR_SUCCESS);
    if (c.neverAnswer) c.neverAnswer(*device);
    auto begun = std::async(std::launch::async, c.begin);
    ASSERT_TRUE(device->WaitForWaitingCalls(1, HangLimit)) << "nothing waits on the device";
    // After an unplug the end comes once the wait has ended, so that it finds the slot lost.
    if (c.unplug) {
        Unplug(device);
        ASSERT_EQ(begun.wait_for(HangLimit), std::future_status::ready);
    }
    auto ended = std::async(std::launch::async, c.end);
    ASSERT_EQ(ended.wait_for(HangLimit), std::future_status::ready);
    ASSERT_EQ(begun.wait_for(HangLimit), std::future_status::ready);
    EXPECT_EQ(begun.get(), c.begun);
    EXPECT_EQ(ended.get(), c.ended);
    EXPECT_FALSE(AnyWorkerAlive());
    EXPECT_TRUE(device->WaitForWaitingCalls(0, HangLimit));
    TARQEN_CloseDevice(Slot);
    EXPECT_EQ(device->AcquireOpen(true), ERROR_SUCCESS) << "a handle on the device is left open";
    device->ReleaseOpen(true);
}

uint32_t Abort() { return ADC_BulkAbort(Slot); }
uint32_t StartContinuous() { return ADC_BulkContinuousCallbackStart(Slot, 512, 4, 0, CountCallback); }
// After an unplug: the start, then the reading thread's end on the failed read.
uint32_t StartContinuousUntilTheReaderEnds() {
    const uint32_t result = StartContinuous();
    if (const TADCContAcqWorker* reader = DeviceTable[Slot].ADCContAcqWorker)
        WaitForSingleObject(reader->Handle(), INFINITE);
    return result;
}
uint32_t StartMonitor() { return CTR_StartMeasuringPulseWidth(Slot); }
uint32_t StopMonitor() { return CTR_StopMeasuringPulseWidth(Slot); }

constexpr auto KD = Binding::KernelDriver;
constexpr auto WU = Binding::WinUSB;

INSTANTIATE_TEST_SUITE_P(
    Waits, EveryWaitEndsTest,
    ::testing::Values(
        WaitCase{"BulkAcquisitionAborted", AnalogInput, KD, IgnoreSampleRequests, WaitForBulkWorker, ERROR_OPERATION_ABORTED, false,
                 Abort, ERROR_SUCCESS},
        WaitCase{"BulkAcquisitionAbortedWU", AnalogInput, WU, IgnoreSampleRequests, WaitForBulkWorker, ERROR_OPERATION_ABORTED, false,
                 Abort, ERROR_SUCCESS},
        WaitCase{"BulkAcquisitionUnplugged", AnalogInput, KD, IgnoreSampleRequests, WaitForBulkWorker, ERROR_DEVICE_REMOVED, true,
                 Abort, ERROR_DEVICE_REMOVED},
        WaitCase{"ContinuousEnded", AnalogInput, KD, {}, StartContinuous, ERROR_SUCCESS, false, EndContinuous,
                 ERROR_SUCCESS},
        WaitCase{"ContinuousEndedWU", AnalogInput, WU, {}, StartContinuous, ERROR_SUCCESS, false, EndContinuous,
                 ERROR_SUCCESS},
        WaitCase{"ContinuousUnplugged", AnalogInput, KD, {}, StartContinuousUntilTheReaderEnds, ERROR_SUCCESS, true,
                 EndContinuous, ERROR_DEVICE_REMOVED},
        WaitCase{"BulkReadClosed", AnalogInput, KD, {}, BulkRead, ERROR_OPERATION_ABORTED, false, CloseDevice,
                 ERROR_SUCCESS},
        WaitCase{"BulkReadUnplugged", AnalogInput, WU, {}, BulkRead, ERROR_DEVICE_REMOVED, true, CloseDevice,
                 ERROR_SUCCESS},
        WaitCase{"GateWaitClosed", GatedCounters, KD, {}, GateWait, ERROR_OPERATION_ABORTED, false, CloseDevice,
                 ERROR_SUCCESS},
        WaitCase{"GateWaitClosedWU", GatedCounters, WU, {}, GateWait, ERROR_OPERATION_ABORTED, false, CloseDevice,
                 ERROR_SUCCESS},
        WaitCase{"ScanClosed", AnalogInput, KD, IgnoreScanStarts, Scan, ERROR_OPERATION_ABORTED, false, CloseDevice,
                 ERROR_SUCCESS},
        WaitCase{"ScanUnplugged", AnalogInput, KD, IgnoreScanStarts, Scan, ERROR_DEVICE_REMOVED, true, CloseDevice,
                 ERROR_SUCCESS},
        WaitCase{"MonitorStopped", AnalogInput, KD, HoldCounterReads, StartMonitor, ERROR_SUCCESS, false,
                 StopMonitor, ERROR_SUCCESS},
        WaitCase{"MonitorStoppedWU", AnalogInput, WU, HoldCounterReads, StartMonitor, ERROR_SUCCESS, false,
                 StopMonitor, ERROR_SUCCESS},
        WaitCase{"MonitorClosed", AnalogInput, KD, HoldCounterReads, StartMonitor, ERROR_SUCCESS, false,
                 [] {
                     const uint32_t closed = CloseDevice();
                     WaitForSingleObject(DeviceTable[Slot].CtrMonitorThread->Handle(), INFINITE);  // ends by itself
                     return closed;
                 },
                 ERROR_SUCCESS},
        // A control read through the kernel driver never marks the device lost:
        // the monitor ends by itself and the stop frees it.
        WaitCase{"MonitorUnplugged", AnalogInput, KD, HoldCounterReads, StartMonitor, ERROR_SUCCESS, true,
                 StopMonitor, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarqen::test
