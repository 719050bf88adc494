// A stream whose device was lost is never closed: its worker ends by itself,
// dropping its queue, and the next open on the slot or closing the device
// frees it.
#include <atomic>
#include <chrono>
#include <future>

#include "StreamFixture.h"
#include "dac/StreamWorker.h"

namespace {

// Ends a loop on another thread however the test leaves, so that waiting for it never hangs.
struct TStopOnExit {
    std::atomic<bool>& running;
    ~TStopOnExit() { running = false; }
};

TEST_F(StreamTest, OpenAfterALostDeviceStartsAFreshStream) {
    AttachStream();
    OpenStream();
    ASSERT_EQ(DACOutputStart(Slot), ERROR_SUCCESS);
    std::vector<uint16_t> old = Ramp(100, 0x100);
    ASSERT_EQ(DACOutputFrameRaw(Slot, 100, old.data()), ERROR_SUCCESS);
    UnplugDevice();
    EXPECT_EQ(DACOutputSetInterlock(Slot, 1), ERROR_DEVICE_REMOVED);
    EXPECT_FALSE(Data().bDACOpen);
    EXPECT_EQ(DACOutputClose(Slot), ERROR_DEVICE_REMOVED);

    ASSERT_EQ(ClearDevices(), ERROR_SUCCESS);
    AttachStream();
    OpenStream();
    EXPECT_EQ(DACOutputStart(Slot), ERROR_SUCCESS);  // not left started by the lost stream
    uint16_t word = 0x0777;
    ASSERT_EQ(DACOutputFrameRaw(Slot, 1, &word), ERROR_SUCCESS);
    ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Model().Blocks(), std::vector<Bytes>{LittleEndian({0x0777})});  // no bytes of the lost stream
    EXPECT_EQ(Data().WorkerThread, nullptr);
}

TEST_F(StreamTest, TheWorkerOfALostStreamEndsByItselfAndACloseFreesIt) {
    AttachStream();
    OpenStream();
    std::vector<uint16_t> words = Ramp(100, 0x100);
    ASSERT_EQ(DACOutputFrameRaw(Slot, 100, words.data()), ERROR_SUCCESS);
    UnplugDevice();
    EXPECT_EQ(DACOutputSetInterlock(Slot, 1), ERROR_DEVICE_REMOVED);
    ASSERT_NE(Data().WorkerThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(Data().WorkerThread->Handle(), HangLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(Data().hDACDataSem, 0u);  // its kernel objects closed, its queue dropped
    EXPECT_EQ(TARQEN_CloseDevice(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Data().WorkerThread, nullptr);
}

// Frames go on being queued from another thread while the device goes: the
// worker drops its queue and closes the queue's kernel objects while a frame
// may be on its way to them. No frame may reach them after that, nor leave a
// block behind in the queue. The moment is not in the test's hands, so it
// takes several rounds.
TEST_F(StreamTest, FramesQueuedWhileTheDeviceIsLostLeaveNothingQueued) {
    constexpr int Rounds = 10;
    std::vector<uint16_t> words = Ramp(DACMaxFramePoints * DACMaxChannels);
    for (int round = 0; round < Rounds && !HasFailure(); ++round) {
        AttachStream();
        OpenStream();
        ASSERT_EQ(DACOutputSetCount(Slot, DACMaxChannels), ERROR_SUCCESS);  // the longest frames
        std::atomic<bool> queueing{true};
        auto frames = std::async(std::launch::async, [&] {
            uint32_t result = ERROR_SUCCESS;
            while (queueing && (result == ERROR_SUCCESS || result == ERROR_NOT_READY))
                result = DACOutputFrame(Slot, DACMaxFramePoints, words.data());
        });
        const TStopOnExit stop{queueing};
        ASSERT_TRUE(Model().WaitForBlocks(2, HangLimit));
        UnplugDevice();
        EXPECT_EQ(WaitForSingleObject(Data().WorkerThread->Handle(), HangLimitMs), WAIT_OBJECT_0) << "round " << round;
        queueing = false;
        frames.get();
        EXPECT_EQ(Data().DACQueuedBlocks, 0u) << "round " << round;
        EXPECT_TRUE(Data().DACData.empty()) << "round " << round;
        ASSERT_EQ(ClearDevices(), ERROR_SUCCESS);
    }
}

// The worker of a lost stream still holds queued blocks when another device
// takes the slot; none of them may reach the new device. Finding the device
// lost cancels the write it held.
TEST_F(StreamTest, LostStreamSendsNothingToTheNextDeviceInTheSlot) {
    AttachStream(StreamProduct, usbsim::Binding::WinUSB);
    OpenStream();
    const auto lost = Device().GetModel<usbsim::AnalogOutputStreamModel>();
    Device().HoldBulkOut();
    SendBlocks(3);
    ASSERT_TRUE(Device().WaitUntilHeld(HangLimit));
    Device().Answer(usbsim::RequestMatch::Request(VR_DACStreamControl),
                    usbsim::ControlReply::Fail(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(DACOutputSetInterlock(Slot, 1), ERROR_DEVICE_REMOVED);
    UnplugDevice();
    ASSERT_EQ(ClearDevices(), ERROR_SUCCESS);
    AttachStream(StreamProduct, usbsim::Binding::WinUSB);
    ASSERT_NE(Device().GetModel<usbsim::AnalogOutputStreamModel>(), lost);
    ASSERT_NE(Data().Handle, 0u);
    // The lost stream's worker ends by itself, dropping its queue, and the next open frees it.
    ASSERT_EQ(WaitForSingleObject(Data().WorkerThread->Handle(), HangLimitMs), WAIT_OBJECT_0);
    OpenStream();
    ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
    EXPECT_TRUE(Model().Blocks().empty());
    EXPECT_TRUE(lost->Blocks().empty());
    EXPECT_EQ(Data().WorkerThread, nullptr);
}

// A device lost while a close sends the last blocks clears bDACClosing; the
// close still ends the worker and returns.
TEST_F(StreamTest, CloseReturnsWhenTheDeviceIsLostDuringIt) {
    AttachStream();
    OpenStream();
    std::vector<uint16_t> words = Ramp(100);
    ASSERT_EQ(DACOutputFrameRaw(Slot, 100, words.data()), ERROR_SUCCESS);  // pending until the close
    Device().FailBulk(PipeEP2Out, {false, ERROR_DEVICE_NOT_CONNECTED});
    auto closing = std::async(std::launch::async, [] { return DACOutputClose(Slot); });
    if (closing.wait_for(HangLimit) != std::future_status::ready) {
        Data().bDACAborting = true;  // lets the worker go, so the test ends
        ReleaseSemaphore(reinterpret_cast<HANDLE>(Data().hDACDataSem), 1, nullptr);
        FAIL() << "the close did not return";
    }
    EXPECT_EQ(closing.get(), ERROR_SUCCESS);
    EXPECT_EQ(Transfers(), "BULK-OUT KD 02 len=200 FAIL 1167\n");
    EXPECT_FALSE(Data().bDACOpen);
    EXPECT_FALSE(Data().bDACClosing);
    EXPECT_FALSE(Data().bDACStarted);
    EXPECT_EQ(Data().WorkerThread, nullptr);
    EXPECT_EQ(Data().hDACDataSem, 0u);
}

}  // namespace
