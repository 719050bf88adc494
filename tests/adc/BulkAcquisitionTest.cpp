// Bulk acquisition: the request for samples, the worker's pieces, the busy
// rules, poll and abort, and how the worker ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "AnalogFixture.h"
#include "adc/AcquisitionClaim.h"
#include "adc/BulkAcquisition.h"
#include "common/HangLimit.h"
#include "common/InaccessiblePage.h"
#include "core/CoreExports.h"

namespace {

// Drives the bulk acquisition calls against a simulated device and checks them from three sides:
// the log of transfers, the caller's buffer, and the code and byte count that poll and abort give.
// An acquisition sends one vendor request, then a worker kept in the slot's table entry reads pipe
// 0x86 in pieces on its own thread. Tests that need the worker unfinished call HoldSamples first
// and let it go later with SendSamples, an abort or an unplug. WorkerEnds has to succeed before
// the buffer or the final log is read, since the worker is still writing until then.
class BulkAcquisitionTest : public AnalogTest {
protected:
    // Tests that loop over cases call SetUp and TearDown themselves, besides the calls the
    // framework makes, so this also runs on slots that are already empty.
    void TearDown() override {
        AnalogTest::TearDown();  // unplugs, so a worker blocked in a read ends
        for (uint32_t slot = 0; slot < MaxDevices; ++slot) FreeIdleADCWorker(slot);
    }

    static TADCWorker* Worker() { return DeviceTable[Slot].ADCWorker; }

    // The device takes the request for samples but sends none until the test queues them.
    void HoldSamples() { ReplyTo(usbsim::AnalogInputModel::BulkInControlRequest, {}); }
    // Every byte is 0x5A, so a buffer filled from here is told apart from its initial zeros.
    void SendSamples(size_t bytes) { Device().QueueBulkIn(0x86, Bytes(bytes, 0x5A)); }

    static uint32_t Poll(uint32_t& bytesLeft) { return ADC_BulkPoll(Slot, &bytesLeft); }
};

// The same formula as the sample generators use. It wraps at 65536, so sample 9363 is 65541 -
// 65536 = 5, yet no value repeats within 65536 samples because 7 is odd. A lost, doubled or
// misplaced piece therefore shows in the comparison.
std::vector<uint16_t> Counted(size_t samples) {
    std::vector<uint16_t> counts(samples);
    for (size_t i = 0; i < samples; ++i) counts[i] = static_cast<uint16_t>(i * 7);
    return counts;
}

TEST_F(BulkAcquisitionTest, ReadsThePiecesOfTheBlockSizeOnBothPaths) {
    for (const auto binding : {Binding::KernelDriver, Binding::WinUSB}) {
        const std::string path = binding == Binding::KernelDriver ? "KD" : "WU";
        // Each binding gets a fresh device, and the log is cleared after the attach so that only
        // the acquisition's own transfers are compared.
        SetUp();
        AttachDevice(Analog16, binding);
        Model().SetSampleGenerator([](uint32_t, uint32_t sample) { return static_cast<uint16_t>(sample * 7); });
        ClearLog();
        // None of the 32768 expected samples is 0xFFFF, so an entry the worker never wrote can't
        // pass for a right one.
        std::vector<uint16_t> buffer(32768, 0xFFFF);

        ASSERT_EQ(ADC_BulkAcquire(Slot, 65536, buffer.data()), ERROR_SUCCESS) << path;
        ASSERT_TRUE(WorkerEnds()) << path;
        // 65536 bytes are 32768 samples, 0x8000 in the request's index. The reads add up to the
        // byte count: 31744 + 31744 + 2048 = 65536.
        EXPECT_EQ(Sent(), "CTRL " + path + " 40 BC 0000 8000 0004 > 05 00 00 00\n"
                          "BULK-IN 86 len=31744 got=31744\n"
                          "BULK-IN 86 len=31744 got=31744\n"
                          "BULK-IN 86 len=2048 got=2048\n")
            << path;
        EXPECT_EQ(buffer, Counted(32768)) << path;
        uint32_t bytesLeft = 99;
        EXPECT_EQ(Poll(bytesLeft), ERROR_SUCCESS) << path;
        EXPECT_EQ(bytesLeft, 0u) << path;
        TearDown();
    }
}

TEST_F(BulkAcquisitionTest, SampleCountsAboveSixteenBitsGoInTheValue) {
    AttachDevice(Analog64);
    std::vector<uint8_t> buffer(262144);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 262144, buffer.data()), ERROR_SUCCESS);
    ASSERT_TRUE(WorkerEnds());
    const std::string sent = Sent();
    // 262144 bytes are 131072 samples, 0x20000: the high word 0002 goes in the value and the low
    // word 0000 in the index.
    EXPECT_EQ(sent.substr(0, sent.find('\n')), "CTRL KD 40 BC 0002 0000 0004 > 05 00 00 00");
    // Eight full pieces take 253952 bytes, which leaves 8192 for the ninth and last read.
    EXPECT_EQ(Device().Log().Entries().back().data.size(), 262144u - 8 * 31744u);
}

// A read that brings fewer bytes than asked, an odd number too: the next
// piece goes right after them and asks only for the bytes still to come.
TEST_F(BulkAcquisitionTest, AShortReadIsFollowedByThePiecesStillToCome) {
    struct Case {
        uint32_t reported;  // of the first read, which takes 8 bytes
        const char* secondRead;
        Bytes buffer;
    };
    // With 3 bytes reported, the second read starts at offset 3 and asks for 8 - 3 = 5, so 0x21
    // lands right after 0x13. The odd count shows that the position is kept in bytes, not samples.
    const std::vector<Case> cases = {
        {2, "BULK-IN 86 len=6 got=6\n", {0x11, 0x12, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0xEE, 0xEE}},
        {3, "BULK-IN 86 len=5 got=5\n", {0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x24, 0x25, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        SetUp();
        AttachDevice(Analog16);
        HoldSamples();
        // The first eight bytes are used up by the first read even though it reports fewer; the
        // second read starts at 0x21.
        const Bytes sent = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
        Device().QueueBulkIn(0x86, sent);
        // The read succeeds, with error 0, but reports only this many bytes. The log still shows
        // got=8, because it gives the data taken from the pipe.
        Device().FailBulk(0x86, {true, 0, c.reported});
        ClearLog();
        // Two bytes more than the acquisition asks for; they must stay 0xEE, which shows that
        // nothing is written past the eighth byte.
        Bytes buffer(10, 0xEE);
        ASSERT_EQ(ADC_BulkAcquire(Slot, 8, buffer.data()), ERROR_SUCCESS);
        ASSERT_TRUE(WorkerEnds());
        EXPECT_EQ(Sent(), std::string("CTRL KD 40 BC 0000 0004 0004 > 05 00 00 00\n"
                                      "BULK-IN 86 len=8 got=8\n") +
                              c.secondRead);
        EXPECT_EQ(buffer, c.buffer);
        TearDown();
    }
}

// The refused request is the result: no worker starts, and the earlier idle
// one stays with its result.
TEST_F(BulkAcquisitionTest, AFailedRequestForSamplesIsTheResultAndKeepsTheEarlierWorker) {
    AttachDevice(Analog16);
    Bytes buffer(4);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), ERROR_SUCCESS);
    SendSamples(4);
    ASSERT_TRUE(WorkerEnds());
    TADCWorker* earlier = Worker();
    FailRequest(usbsim::AnalogInputModel::BulkInControlRequest);
    // Cleared so that the log holds the refused request alone: a BULK-IN line after it would mean
    // that a worker had started.
    ClearLog();
    EXPECT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), DeviceNotReady);
    EXPECT_EQ(Sent(), "CTRL KD 40 BC 0000 0002 0004 > 05 00 00 00 FAIL 21\n");
    EXPECT_EQ(Worker(), earlier);
    uint32_t bytesLeft = 99;
    // Poll still answers for the earlier acquisition, which ended complete, and not for the
    // refused one.
    EXPECT_EQ(Poll(bytesLeft), ERROR_SUCCESS);
    EXPECT_EQ(bytesLeft, 0u);
}

TEST_F(BulkAcquisitionTest, ZeroBytesMakeOneEmptyRead) {
    AttachDevice(Analog16);
    ClearLog();
    // A null buffer is accepted here because there is nothing to store; with a size of 2 it is
    // refused. The request still goes out, for 0 samples.
    ASSERT_EQ(ADC_BulkAcquire(Slot, 0, nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(Sent(), "CTRL KD 40 BC 0000 0000 0004 > 05 00 00 00\nBULK-IN 86 len=0 got=0\n");
    EXPECT_EQ(ADC_BulkAbort(Slot), ERROR_SUCCESS);  // ended with 0
}

// A worker idle from its start is replaced at once; freeing it waits for its body.
TEST_F(BulkAcquisitionTest, AWorkerIdleFromItsStartIsReplacedSafely) {
    AttachDevice(Analog16);
    // No wait between the rounds: with 0 bytes to read a worker never counts as busy, though its
    // thread may not have finished when the next call replaces it.
    for (int round = 0; round < 20; ++round) ASSERT_EQ(ADC_BulkAcquire(Slot, 0, nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(WorkerEnds());
}

TEST_F(BulkAcquisitionTest, SamplesFollowTheScanOfTheBlock) {
    AttachDevice(Analog16);
    ASSERT_EQ(ADC_SetScanLimits(Slot, 2, 4), ERROR_SUCCESS);
    ASSERT_EQ(ADC_SetOversample(Slot, 1), ERROR_SUCCESS);
    for (uint16_t channel = 2; channel <= 4; ++channel) Model().SetChannelCounts(channel, channel * 0x111);
    std::vector<uint16_t> buffer(16);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 32, buffer.data()), ERROR_SUCCESS);
    ASSERT_TRUE(WorkerEnds());
    // Oversample 1 gives two samples per channel, so a scan of channels 2 to 4 takes 6 samples.
    // The 16 samples are two whole scans and the first 4 samples of a third, which ends before
    // channel 4.
    EXPECT_EQ(buffer, (std::vector<uint16_t>{0x222, 0x222, 0x333, 0x333, 0x444, 0x444, 0x222, 0x222, 0x333, 0x333,
                                             0x444, 0x444, 0x222, 0x222, 0x333, 0x333}));
}

TEST_F(BulkAcquisitionTest, BusyWhileBytesAreLeftOrAnotherAcquisitionRuns) {
    AttachDevice(Analog16);
    HoldSamples();
    std::vector<uint8_t> first(4), second(4);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 4, first.data()), ERROR_SUCCESS);
    TADCWorker* running = Worker();
    ClearLog();
    EXPECT_EQ(ADC_BulkAcquire(Slot, 4, second.data()), ERROR_TOO_MANY_OPEN_FILES);
    // The busy answer comes before anything is sent, so the running acquisition isn't disturbed by
    // a second request for samples.
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(Worker(), running);

    SendSamples(4);
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(ADC_BulkAcquire(Slot, 4, second.data()), ERROR_SUCCESS);  // the ended worker is freed
    EXPECT_NE(Worker(), running);
    // The held reply stays in force for later requests, so the second acquisition needs its
    // samples queued as well.
    SendSamples(4);
    ASSERT_TRUE(WorkerEnds());

    // A continuous acquisition or a scan holds the pipe.
    for (TAcquisition other : {TAcquisition::Continuous, TAcquisition::Scan}) {
        // No bulk worker has bytes left at this point, so the refusal can come only from the claim
        // held by the other kind of acquisition.
        ASSERT_TRUE(ClaimAcquisition(Slot, other));
        EXPECT_EQ(ADC_BulkAcquire(Slot, 4, second.data()), ERROR_TOO_MANY_OPEN_FILES);
        ReleaseAcquisition(Slot, other);
    }
}

// A caller that polls until no bytes are left and starts the next acquisition
// at once is never told the pipe is busy: the worker gives its claim back
// before its count reads 0.
TEST_F(BulkAcquisitionTest, AnAcquisitionRightAfterAPollThatSawNoBytesLeftIsTaken) {
    AttachDevice(Analog16);
    std::vector<uint8_t> buffer(4);
    // The gap between the count reaching 0 and the worker's last steps is short, hence many
    // rounds. A claim given back too late would show as a busy answer at the start of the next
    // round.
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), ERROR_SUCCESS) << "round " << round;
        // Starts above 0 so that the loop polls at least once.
        uint32_t bytesLeft = 1;
        for (auto until = std::chrono::steady_clock::now() + HangLimit; bytesLeft != 0;) {
            ASSERT_EQ(Poll(bytesLeft), ERROR_SUCCESS);
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "round " << round;
        }
    }
}

void IgnoreBuffers(uint16_t*, uint32_t, uint32_t, uint32_t) {}

// A bulk acquisition and a continuous start on two threads at once: exactly
// one of them gets the pipe, the other answers 4.
TEST_F(BulkAcquisitionTest, OfTwoAcquisitionsStartedAtOnceOneGetsThePipe) {
    for (int round = 0; round < 20; ++round) {
        SetUp();
        AttachDevice(Analog16);
        HoldSamples();
        std::vector<uint8_t> buffer(4);
        // Holds both threads until each has arrived, so that the two starts overlap as closely as
        // possible.
        std::latch start(2);
        uint32_t bulk = 0;
        uint32_t continuous = 0;
        std::thread acquiring([&] {
            start.arrive_and_wait();
            bulk = ADC_BulkAcquire(Slot, 4, buffer.data());
        });
        std::thread streaming([&] {
            start.arrive_and_wait();
            continuous = ADC_BulkContinuousCallbackStart(Slot, 512, 4, 0, IgnoreBuffers);
        });
        acquiring.join();
        streaming.join();
        // The lower code being 0 and the higher being 4 means one winner and one refusal: two
        // winners would give 0 and 0, two refusals 4 and 4.
        EXPECT_EQ(std::min(bulk, continuous), ERROR_SUCCESS) << round;
        EXPECT_EQ(std::max(bulk, continuous), ERROR_TOO_MANY_OPEN_FILES) << round;
        // Only the winner has something to stop. It is stopped before TearDown, and a bulk worker
        // must have ended before the local buffer goes away.
        if (bulk == ERROR_SUCCESS) {
            ADC_BulkAbort(Slot);
            ASSERT_TRUE(WorkerEnds());
        }
        if (continuous == ERROR_SUCCESS) ADC_BulkContinuousEnd(Slot, nullptr);
        TearDown();
    }
}

// First use of the slot again (as after a rescan) keeps the running worker,
// where abort and poll still find it, and frees a finished one.
TEST_F(BulkAcquisitionTest, InitializingTheSlotAgainKeepsTheRunningWorkerAndFreesAFinishedOne) {
    AttachDevice(Analog16);
    HoldSamples();
    std::vector<uint8_t> buffer(4);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), ERROR_SUCCESS);
    TADCWorker* running = Worker();
    // Marks the slot as not open, so that EnsureDeviceOpen goes through the initialization again
    // while the worker is still waiting for samples.
    DeviceTable[Slot].bOpen = false;
    ASSERT_EQ(EnsureDeviceOpen(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Worker(), running);
    EXPECT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(ADC_BulkAbort(Slot), ERROR_SUCCESS);
    ASSERT_TRUE(WorkerEnds());
    uint32_t bytesLeft = 0;
    EXPECT_EQ(Poll(bytesLeft), ERROR_OPERATION_ABORTED);
    DeviceTable[Slot].bOpen = false;
    ASSERT_EQ(EnsureDeviceOpen(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Worker(), nullptr);
}

TEST_F(BulkAcquisitionTest, PollAndAbortWithoutAWorkerGive2) {
    AttachDevice(Analog16);
    uint32_t bytesLeft = 99;
    EXPECT_EQ(Poll(bytesLeft), ERROR_FILE_NOT_FOUND);
    // The 99 set beforehand is still there: without a worker, poll leaves the caller's count
    // alone.
    EXPECT_EQ(bytesLeft, 99u);
    EXPECT_EQ(ADC_BulkAbort(Slot), ERROR_FILE_NOT_FOUND);
}

TEST_F(BulkAcquisitionTest, PollGivesTheBytesLeftWhileRunning) {
    AttachDevice(Analog16);
    HoldSamples();
    std::vector<uint8_t> buffer(8);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 8, buffer.data()), ERROR_SUCCESS);
    uint32_t bytesLeft = 99;
    EXPECT_EQ(Poll(bytesLeft), ERROR_SUCCESS);
    // All 8 bytes are still to come, however far the worker has got, because no samples are queued
    // yet.
    EXPECT_EQ(bytesLeft, 8u);
    SendSamples(8);
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(Poll(bytesLeft), ERROR_SUCCESS);
    EXPECT_EQ(bytesLeft, 0u);
    EXPECT_EQ(buffer, Bytes(8, 0x5A));
}

TEST_F(BulkAcquisitionTest, AbortEndsTheWorkerBeforeItsNextRead) {
    AttachDevice(Analog16);
    HoldSamples();
    std::vector<uint8_t> buffer(4, 0);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), ERROR_SUCCESS);
    EXPECT_EQ(ADC_BulkAbort(Slot), ERROR_SUCCESS);
    // Two of the four bytes: a worker that ignored the abort would go on to read the other two,
    // which never come, and WorkerEnds would fail.
    SendSamples(2);  // completes a read already waiting
    ASSERT_TRUE(WorkerEnds());
    uint32_t bytesLeft = 99;
    EXPECT_EQ(Poll(bytesLeft), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(bytesLeft, 99u);
    // The first abort answered 0 because the worker was still running; once it has ended, abort
    // gives the worker's end code instead.
    EXPECT_EQ(ADC_BulkAbort(Slot), ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(BulkAcquisitionRunning(Slot));
}

TEST_F(BulkAcquisitionTest, AbortAfterACompleteAcquisitionChangesNothing) {
    AttachDevice(Analog16);
    std::vector<uint8_t> buffer(4);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), ERROR_SUCCESS);
    ASSERT_TRUE(WorkerEnds());
    // Abort gives the ended worker's own code, 0, and the poll below must not turn into
    // ERROR_OPERATION_ABORTED.
    EXPECT_EQ(ADC_BulkAbort(Slot), ERROR_SUCCESS);
    uint32_t bytesLeft = 99;
    EXPECT_EQ(Poll(bytesLeft), ERROR_SUCCESS);
    EXPECT_EQ(bytesLeft, 0u);
}

// The worker's end: the code poll and abort then report, and the slot left idle.
TEST_F(BulkAcquisitionTest, WorkerEndsWithTheCodeOfItsFailure) {
    enum class Failure { Read, Unplugged, CallerBuffer };
    struct Case {
        std::string name;
        Failure failure;
        uint32_t expected;
    };
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    const std::vector<Case> cases = {
        {"failed read", Failure::Read, DeviceNotReady},
        {"unplugged during the read", Failure::Unplugged, ERROR_DEVICE_REMOVED},
        {"caller buffer not writable", Failure::CallerBuffer, ERROR_NOACCESS},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(Analog16);
        std::vector<uint8_t> buffer(64);
        // The acquisition itself still starts with the inaccessible page. The failure appears only
        // when the worker stores samples there, and it becomes the worker's end code.
        void* target = c.failure == Failure::CallerBuffer ? page.Bytes() : buffer.data();
        if (c.failure == Failure::Read) Device().FailBulk(0x86, {false, DeviceNotReady});
        // Without samples the acquisition can't complete before the unplug below, so the removal
        // is what ends the worker.
        if (c.failure == Failure::Unplugged) HoldSamples();
        ASSERT_EQ(ADC_BulkAcquire(Slot, 64, target), ERROR_SUCCESS) << c.name;
        if (c.failure == Failure::Unplugged) UnplugDevice();
        ASSERT_TRUE(WorkerEnds()) << c.name;
        uint32_t bytesLeft = 99;
        EXPECT_EQ(Poll(bytesLeft), c.expected) << c.name;
        EXPECT_EQ(ADC_BulkAbort(Slot), c.expected) << c.name;
        EXPECT_FALSE(BulkAcquisitionRunning(Slot)) << c.name;
        TearDown();
    }
}

TEST_F(BulkAcquisitionTest, RefusesSizesAndBuffersTheWorkerCouldNotFill) {
    AttachDevice(Analog16);
    ClearLog();
    std::vector<uint8_t> buffer(8);
    // Three bytes are not a whole number of 2-byte samples. The last size, 0x80000000, is even, so
    // it is refused for its magnitude. Each refusal comes before a request is sent or a worker is
    // made.
    EXPECT_EQ(ADC_BulkAcquire(Slot, 3, buffer.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ADC_BulkAcquire(Slot, 2, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ADC_BulkAcquire(Slot, 0x80000000u, buffer.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(Worker(), nullptr);
}

TEST_F(BulkAcquisitionTest, DevicesWithoutBulkAnalogInputGive1349) {
    AttachDevice(NoAnalogInput);
    std::vector<uint8_t> buffer(8);
    uint32_t bytesLeft = 0;
    EXPECT_EQ(ADC_BulkAcquire(Slot, 8, buffer.data()), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(Poll(bytesLeft), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_BulkAbort(Slot), ERROR_BAD_TOKEN_TYPE);
    // The slot number is refused with a code of its own, apart from the one for a device that
    // lacks bulk analog input.
    EXPECT_EQ(ADC_BulkAcquire(40, 8, buffer.data()), ERROR_INVALID_INDEX);
}

TEST_F(BulkAcquisitionTest, StartStopAndBulkModeAreNotOffered) {
    EXPECT_EQ(ADC_Start(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(ADC_Stop(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(ADC_BulkMode(), ERROR_NOT_SUPPORTED);
}

// Another thread polls while the worker copies many small pieces.
TEST_F(BulkAcquisitionTest, PollingFromAnotherThreadWhileTheWorkerRuns) {
    AttachDevice(Analog16);
    // Pieces of 512 bytes split the 65536 into 128 reads, which gives the poller many counts to
    // see between start and end.
    DeviceTable[Slot].StreamingBlockSize = 512;
    Model().SetSampleGenerator([](uint32_t, uint32_t sample) { return static_cast<uint16_t>(sample * 7); });
    std::vector<uint16_t> buffer(32768);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 65536, buffer.data()), ERROR_SUCCESS);
    // Taken before the poller starts, so that thread waits on a fixed handle and doesn't read the
    // slot's worker pointer.
    const HANDLE ended = Worker()->Handle();
    std::atomic<bool> pollsFine{true};
    std::thread poller([&] {
        uint32_t previous = 65536;
        while (WaitForSingleObject(ended, 0) != WAIT_OBJECT_0) {
            uint32_t bytesLeft = 0;
            // The count may stand still or fall but never rise, and it stays even because whole
            // samples arrive here.
            if (ADC_BulkPoll(Slot, &bytesLeft) != ERROR_SUCCESS || bytesLeft > previous || bytesLeft % 2) {
                pollsFine = false;
                return;
            }
            previous = bytesLeft;
        }
    });
    // Kept in a variable and asserted only after the join: a failing ASSERT returns from the test
    // at once, and destroying a thread that is still joinable terminates the program.
    const bool workerEnded = WorkerEnds();
    poller.join();
    ASSERT_TRUE(workerEnded);
    EXPECT_TRUE(pollsFine);
    EXPECT_EQ(buffer, Counted(32768));
}

}  // namespace
