// Continuous acquisition: the requests on the wire, the ring and its
// callback, the busy rules, and how both threads end.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AnalogFixture.h"
#include "adc/BulkAcquisition.h"
#include "adc/ContBufThreads.h"
#include "common/InaccessiblePage.h"
#include "core/CoreRequests.h"

namespace {

using namespace std::chrono_literals;

// Runs the library's continuous acquisition calls against a simulated device and checks three
// things: the logged requests, the delivered buffers and the result codes. Samples go from the
// model into the reads of one library thread, from there into a ring of slots, and then through
// RecordBuffer into the global Recorder, where the test thread waits for them. Recorder is shared
// by the tests, so SetUp clears it before a start and TearDown releases it before the final end. A
// test that needs the log to be exact first waits until the library's threads have reached a known
// point.
constexpr auto WaitLimit = 10s;  // a hang fails instead of blocking the run
// Handed over at each start and expected back in each recorded call, the final one included.
constexpr uint32_t CallerContext = 0xC0FFEE42;

// One callback invocation. The samples are copied because the ring refills a slot once its
// callback has returned.
struct Call {
    bool bNilBuffer = false;
    uint32_t BufSize = 0;
    uint32_t Flags = 0;
    uint32_t Context = 0;
    // Holds BufSize / 2 samples, and stays empty for the final call, which has a nil buffer.
    std::vector<uint16_t> Words;
};

// What the callback received. While held, every call blocks until released,
// as a callback slower than the device would.
class CallbackRecorder {
public:
    // Wakes nobody, so it must run while no callback is waiting in Record. SetUp runs it before
    // any start; a callback that is already blocked needs Release.
    void Reset() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        bHeld_ = false;
        bThrowFirst_ = false;
    }
    void Hold() { Set(bHeld_, true); }
    void Release() { Set(bHeld_, false); }
    void ThrowFromFirstCall() { Set(bThrowFirst_, true); }

    // Runs on the library's callback thread. The call is stored and announced before the hold
    // takes effect, so a test can see a call that is still blocked.
    void Record(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t CallContext) {
        std::unique_lock lock(mutex_);
        Call call{pBuf == nullptr, BufSize, Flags, CallContext, {}};
        // BufSize counts bytes and a sample has two, so 512 bytes give 256 words.
        if (pBuf) call.Words.assign(pBuf, pBuf + BufSize / 2);
        calls_.push_back(std::move(call));
        changed_.notify_all();
        // The wait gives up the mutex, so a test can still read the calls and release the hold.
        // With no hold it returns at once.
        changed_.wait(lock, [&] { return !bHeld_; });
        // The size includes the call just stored, so 1 means the first call. The lock is released
        // as the exception leaves.
        if (bThrowFirst_ && calls_.size() == 1) throw std::runtime_error("callback failed");
    }

    // Accepts more calls than asked for, since further ones may arrive before the waiter wakes.
    // The final call counts too. False means the limit passed.
    bool WaitForCalls(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, WaitLimit, [&] { return calls_.size() >= count; });
    }
    // Looks at the last call only: the end flag is expected once, with nothing after it.
    bool WaitForEnd() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, WaitLimit,
                                 [&] { return !calls_.empty() && calls_.back().Flags == ContCallbackEnd; });
    }
    // Returns a copy taken under the lock, because the callback thread may append while the test
    // reads.
    std::vector<Call> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // The reference names a guarded member, which is written only once the lock is held. Notifying
    // lets a blocked Record see that the hold is gone.
    void Set(bool& field, bool value) {
        std::lock_guard lock(mutex_);
        field = value;
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    bool bHeld_ = false;
    bool bThrowFirst_ = false;
};

// RecordBuffer is a free function whose only caller data is a 32-bit context, so it reaches its
// recorder through this global.
CallbackRecorder Recorder;

void RecordBuffer(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t CallContext) {
    Recorder.Record(pBuf, BufSize, Flags, CallContext);
}

// A snapshot of the ring's slots by state. The order of the fields matters: tests write it as
// {blank, accessing, filled}, and Counts passes the fields to the library in that order.
struct SlotCounts {
    uint32_t Blanks = 0;
    uint32_t Accessings = 0;
    uint32_t GotDatas = 0;
    // Needed by EXPECT_EQ and by the polling loop in ReachesCounts.
    bool operator==(const SlotCounts&) const = default;
};

// Lets a failed comparison print the states in words.
std::ostream& operator<<(std::ostream& out, const SlotCounts& counts) {
    return out << counts.Blanks << " blank, " << counts.Accessings << " accessing, " << counts.GotDatas << " filled";
}

// The binding prefix, "CTRL KD " or "CTRL WU ", is left out so that both bindings can share the
// text. Start and stop are the same request and differ only in their four data bytes.
const std::string StartLine = "40 BC 0000 0000 0004 > 07 00 00 01\n";
const std::string StopLine = "40 BC 0000 0000 0004 > 02 00 02 00\n";

class ContinuousAcquisitionTest : public AnalogTest {
protected:
    void SetUp() override {
        AnalogTest::SetUp();
        // Drops calls left by an earlier test or an earlier case of a loop.
        Recorder.Reset();
    }
    // Unplugging ends a read in progress, so the end frees whatever a test left running.
    void TearDown() override {
        AnalogTest::TearDown();
        // The end waits for the callback thread, and a callback that is still held could not
        // return, so the release has to come first.
        Recorder.Release();
        // The result is ignored: many tests have already ended their acquisition, and then there
        // is nothing to end.
        ADC_BulkContinuousEnd(Slot, nullptr);
        FreeIdleADCWorker(Slot);
    }

    // Attaches a device whose samples count 0, 1, 2 and so on without regard to channel or buffer.
    // A lost, repeated or swapped buffer therefore shows as a break in the sequence.
    void AttachCountingDevice(Binding binding = Binding::KernelDriver) {
        AttachDevice(Analog16, binding);
        // The counter lives in the lambda, so each attach starts again at 0. It wraps after 65535,
        // as Counted does.
        Model().SetSampleGenerator([next = uint16_t{0}](uint32_t, uint32_t) mutable { return next++; });
        // Requests made while attaching must not show up in the expected logs.
        ClearLog();
    }

    // BufSize is in bytes, and BaseBufCount is the number of slots the ring has from the start.
    static uint32_t Start(uint32_t BufSize, uint32_t BaseBufCount) {
        return ADC_BulkContinuousCallbackStart(Slot, BufSize, BaseBufCount, CallerContext, RecordBuffer);
    }
    // Buffer size and slot count are fixed because only the rate varies. pHz goes through as it
    // is, so a test can pass a null or unreadable pointer.
    static uint32_t StartClocked(double* pHz) {
        return ADC_BulkContinuousCallbackStartClocked(Slot, 512, 4, CallerContext, RecordBuffer, pHz);
    }
    // The device acquires one buffer of `bytes`.
    void Acquire(uint32_t bytes) { Model().Stream(bytes / 2); }

    // Needs a running acquisition; without one the call fails and the expectation reports it.
    static SlotCounts Counts() {
        SlotCounts counts;
        EXPECT_EQ(ADC_BulkContinuousDebug(Slot, &counts.Blanks, &counts.Accessings, &counts.GotDatas), ERROR_SUCCESS);
        return counts;
    }
    // The ring reaches `expected` within the wait limit.
    static bool ReachesCounts(const SlotCounts& expected) {
        const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
        // Polls for an exact match, so it suits only states that last until the test takes its
        // next step. A state that merely passes by could be missed between two looks.
        while (Counts() != expected) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Ends the acquisition while the device goes on acquiring buffers of
    // `bytes`, so the read in progress completes.
    uint32_t EndWhileAcquiring(uint32_t* pIOStatus, uint32_t bytes) {
        // Atomic because the loop below reads it while the other thread runs. The plain result is
        // read only after the join.
        std::atomic<bool> ended{false};
        uint32_t result = 0;
        std::thread ender([&] {
            // The end blocks until both library threads are done, so it gets a thread of its own
            // while this one keeps the samples coming.
            result = ADC_BulkContinuousEnd(Slot, pIOStatus);
            ended = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            Acquire(bytes);
            std::this_thread::sleep_for(1ms);
        }
        // Noted before the unplugging, which lets a stuck end return and would set the flag late,
        // hiding the timeout.
        const bool endedInTime = ended;
        // Frees an end that is still waiting, so that the join does not hang.
        if (!endedInTime) UnplugDevice();
        ender.join();
        EXPECT_TRUE(endedInTime);
        return result;
    }

    // Looks at the slot itself: both workers must be gone, not merely finished. A thread that
    // ended by itself keeps its worker until the end is called.
    static bool Idle() { return !DeviceTable[Slot].ADCContAcqWorker && !DeviceTable[Slot].ADCContBufWorker; }
};

// The sequence AttachCountingDevice produces from its first sample, with the same wrap at 16 bits.
std::vector<uint16_t> Counted(size_t samples) {
    std::vector<uint16_t> counts(samples);
    for (size_t i = 0; i < samples; ++i) counts[i] = static_cast<uint16_t>(i);
    return counts;
}

// Every buffer in order, the final call last and once, the context everywhere.
void ExpectDeliveredInOrder(const std::vector<Call>& calls, const std::string& name = {}) {
    // Also guards the calls to back() below. A failed assertion leaves only this helper, not the
    // calling test.
    ASSERT_FALSE(calls.empty()) << name;
    std::vector<uint16_t> words;
    // Stops before the last call, which must be the final one. With a single call the loop does
    // nothing and the sample list stays empty.
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_FALSE(calls[i].bNilBuffer) << name;
        EXPECT_NE(calls[i].Flags, uint32_t{ContCallbackEnd}) << name;
        words.insert(words.end(), calls[i].Words.begin(), calls[i].Words.end());
    }
    // Checks order and gaps but not how much arrived, so callers wait for the number of buffers
    // they need beforehand.
    EXPECT_EQ(words, Counted(words.size())) << name;
    EXPECT_TRUE(calls.back().bNilBuffer) << name;
    EXPECT_EQ(calls.back().BufSize, 0u) << name;
    EXPECT_EQ(calls.back().Flags, uint32_t{ContCallbackEnd}) << name;
    for (const auto& call : calls) EXPECT_EQ(call.Context, CallerContext) << name;
}

// Reduces the calls to their flags, so that a whole sequence can be compared at once.
std::vector<uint32_t> FlagsOf(const std::vector<Call>& calls) {
    std::vector<uint32_t> flags;
    for (const auto& call : calls) flags.push_back(call.Flags);
    return flags;
}

// The start word, one read per buffer until the end, which cancels the read
// the device never completes, the stop word, the status, and the drain of
// what the status reports, at most one buffer. A failed status is reported.
TEST_F(ContinuousAcquisitionTest, StartsReadsStopsAndDrains) {
    struct Case {
        std::string name;
        Binding binding;
        // Samples the device still holds when it is stopped; the status reports them in bytes.
        uint32_t heldSamples;
        std::optional<usbsim::ControlReply> status;  // in place of the device's own
        std::string statusReply;
        std::string drain;
        uint32_t ioStatus;
    };
    // The reply is little-endian: 100 samples are 200 bytes, C8 00 00 00, and 1000 samples are
    // 2000 bytes, D0 07 00 00. The second exceeds the buffer of 1024 bytes, so the drain stops at
    // 1024. A reply with only the third byte set counts as nothing held, so no drain follows.
    const std::vector<Case> cases = {
        {"kernel driver", Binding::KernelDriver, 100, {}, "< C8 00 00 00", "BULK-IN 86 len=200 got=200\n", 0},
        {"WinUSB", Binding::WinUSB, 100, {}, "< C8 00 00 00", "BULK-IN 86 len=200 got=200\n", 0},
        {"nothing held", Binding::KernelDriver, 0, {}, "< 00 00 00 00", "", 0},
        {"more held than a buffer", Binding::KernelDriver, 1000, {}, "< D0 07 00 00",
         "BULK-IN 86 len=1024 got=1024\n", 0},
        {"only the unused bits set", Binding::KernelDriver, 0, usbsim::ControlReply::Ack({0, 0, 5, 0}),
         "< 00 00 05 00", "", 0},
        {"status refused", Binding::KernelDriver, 0, usbsim::ControlReply::Fail(DeviceNotReady), "FAIL 21", "",
         DeviceNotReady},
    };
    for (const auto& c : cases) {
        // The framework has already run SetUp and will run TearDown once more after the loop, so
        // both must bear being repeated. Each case gets a fresh device, log and recorder.
        SetUp();
        AttachCountingDevice(c.binding);
        const std::string path = c.binding == Binding::KernelDriver ? "CTRL KD " : "CTRL WU ";
        Model().SetHeldAtStop(c.heldSamples);
        // Matches the status request whatever its value and index are.
        if (c.status) Device().Script({0xC0, 0xBC, std::nullopt, std::nullopt}, {*c.status});

        ASSERT_EQ(Start(1024, 4), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(Sent(), path + StartLine) << c.name;  // out before the start returns
        Acquire(1024);
        Acquire(1024);
        ASSERT_TRUE(Recorder.WaitForCalls(2)) << c.name;
        // Without this wait the end could come before the third read is issued, and the cancelled
        // read would be missing from the log.
        ASSERT_TRUE(Device().WaitForWaitingCalls(1, WaitLimit)) << c.name;  // the third read waits for data
        // A value the library would not report, which shows that the end writes the status even
        // when it is 0.
        uint32_t ioStatus = 99;
        EXPECT_EQ(ADC_BulkContinuousEnd(Slot, &ioStatus), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(ioStatus, c.ioStatus) << c.name;
        EXPECT_TRUE(Idle()) << c.name;

        ExpectDeliveredInOrder(Recorder.Calls(), c.name);
        // 995 is the Windows code for an aborted operation, here the third read that the end
        // cancels.
        std::string expected = path + StartLine + "BULK-IN 86 len=1024 got=1024\nBULK-IN 86 len=1024 got=1024\n" +
                               "BULK-IN 86 len=1024 FAIL 995\n";
        // The stop comes before the status request, and the drain last, because its length depends
        // on the status.
        expected += path + StopLine + path + "C0 BC 0000 0000 0004 " + c.statusReply + "\n" + c.drain;
        EXPECT_EQ(Sent(), expected) << c.name;
        TearDown();
    }
}

TEST_F(ContinuousAcquisitionTest, RefusesBufferSizesAndDevicesWithoutBulkInput) {
    struct Case {
        std::string name;
        uint16_t productId;
        uint32_t deviceIndex;
        uint32_t bufSize;
        uint32_t expected;
    };
    // The device is checked before the size: 1000 bytes on a device without analog input gives the
    // device's code, not the buffer's. Zero is a multiple of 512 but is refused as well.
    const std::vector<Case> cases = {
        {"not a multiple of 512", Analog16, Slot, 1000, ERROR_INVALID_USER_BUFFER},
        {"no room for a sample", Analog16, Slot, 0, ERROR_INVALID_USER_BUFFER},
        {"no bulk analog input", NoAnalogInput, Slot, 1024, ERROR_BAD_TOKEN_TYPE},
        {"no bulk analog input, any size", NoAnalogInput, Slot, 1000, ERROR_BAD_TOKEN_TYPE},
        {"index out of range", Analog16, 40, 1024, ERROR_INVALID_INDEX},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(c.productId);
        ClearLog();
        // A usable rate, so the clocked form can fail only for the reason under test.
        double hz = 1000.0;
        EXPECT_EQ(ADC_BulkContinuousCallbackStart(c.deviceIndex, c.bufSize, 4, CallerContext, RecordBuffer), c.expected)
            << c.name;
        EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(c.deviceIndex, c.bufSize, 4, CallerContext, RecordBuffer, &hz),
                  c.expected)
            << c.name;
        EXPECT_EQ(Sent(), "") << c.name;
        EXPECT_TRUE(Idle()) << c.name;
        // The end and the ring query take no buffer size, so only the refusals that concern the
        // device apply to them.
        if (c.expected != ERROR_INVALID_USER_BUFFER) {
            uint32_t counts[3] = {};
            EXPECT_EQ(ADC_BulkContinuousEnd(c.deviceIndex, nullptr), c.expected) << c.name;
            EXPECT_EQ(ADC_BulkContinuousDebug(c.deviceIndex, &counts[0], &counts[1], &counts[2]), c.expected)
                << c.name;
        }
        TearDown();
    }
}

TEST_F(ContinuousAcquisitionTest, BusyWhileRunningAndIdleAfterTheEnd) {
    AttachCountingDevice();
    uint32_t counts[3] = {};
    // With nothing running, both calls answer with a code of their own instead of success.
    EXPECT_EQ(ADC_BulkContinuousEnd(Slot, nullptr), ERROR_HANDLE_EOF);
    EXPECT_EQ(ADC_BulkContinuousDebug(Slot, &counts[0], &counts[1], &counts[2]), ERROR_HANDLE_EOF);

    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    // Kept to prove below that a refused start leaves the running workers in place.
    TADCContAcqWorker* reader = DeviceTable[Slot].ADCContAcqWorker;
    TADCContBufWorker* ring = DeviceTable[Slot].ADCContBufWorker;
    ClearLog();
    double hz = 1000.0;
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(Start(512, 4), ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(StartClocked(&hz), ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(ADC_BulkAcquire(Slot, 8, buffer.data()), ERROR_TOO_MANY_OPEN_FILES);
    // The read in progress is logged only when it completes, and no samples have come, so an empty
    // log means the refused calls sent nothing.
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(DeviceTable[Slot].ADCContAcqWorker, reader);
    EXPECT_EQ(DeviceTable[Slot].ADCContBufWorker, ring);

    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(ADC_BulkContinuousEnd(Slot, nullptr), ERROR_HANDLE_EOF);
    EXPECT_EQ(ADC_BulkContinuousDebug(Slot, &counts[0], &counts[1], &counts[2]), ERROR_HANDLE_EOF);
    // Left running on purpose; TearDown ends it.
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);  // a new acquisition may start
}

TEST_F(ContinuousAcquisitionTest, StartFreesAnIdleBulkWorkerButNotARunningOne) {
    AttachCountingDevice();
    // Acknowledges one request for samples without producing any, which keeps the bulk worker
    // waiting in its read.
    Device().Answer({0x40, 0xBC, std::nullopt, std::nullopt}, usbsim::ControlReply::Ack(), 1);
    std::vector<uint8_t> buffer(4);
    ASSERT_EQ(ADC_BulkAcquire(Slot, 4, buffer.data()), ERROR_SUCCESS);  // its samples are held back
    EXPECT_EQ(Start(512, 4), ERROR_TOO_MANY_OPEN_FILES);

    // The four missing bytes let that read complete. The worker's thread then ends, but its object
    // stays in the slot until the next start frees it.
    Device().QueueBulkIn(0x86, Bytes(4, 0));
    ASSERT_EQ(WaitForSingleObject(DeviceTable[Slot].ADCWorker->Handle(), 10000), WAIT_OBJECT_0);
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    EXPECT_EQ(DeviceTable[Slot].ADCWorker, nullptr);
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
}

TEST_F(ContinuousAcquisitionTest, ClockedStartHaltsTheCountersThenSendsTheDivisors) {
    AttachCountingDevice();
    double hz = 1000.0;
    ASSERT_EQ(StartClocked(&hz), ERROR_SUCCESS);
    EXPECT_EQ(hz, 1000.0);
    // The clocked request takes the place of the start word: no 40 BC line appears.
    EXPECT_EQ(Sent(), "CTRL KD 40 21 7400 0000 0000\n"
                      "CTRL KD 40 21 B600 0000 0000\n"
                      "CTRL KD 40 C5 0064 0064 0000\n");
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
}

TEST_F(ContinuousAcquisitionTest, ClockedStartRefusesAMissingOrUnusableRate) {
    AttachCountingDevice();
    EXPECT_EQ(StartClocked(nullptr), ERROR_INVALID_PARAMETER);
    // None of these is a positive number. NaN also fails every ordinary comparison, so a check for
    // values of zero or less would let it through.
    for (const double rate : {0.0, -5.0, std::nan("")}) {
        double hz = rate;
        EXPECT_EQ(StartClocked(&hz), ERROR_INVALID_PARAMETER) << rate;
        // A refused rate is left as it was. NaN is not equal to itself, hence the second
        // condition.
        EXPECT_TRUE(hz == rate || (std::isnan(rate) && std::isnan(hz))) << rate;
    }
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // The pointer is not null but cannot be read; the fault comes back as a result code instead of
    // ending the program.
    EXPECT_EQ(StartClocked(reinterpret_cast<double*>(page.Bytes())), ERROR_INTERNAL_ERROR);
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(Idle());
}

// A slow callback makes the ring grow instead of holding up the reads;
// buffers still come in fill order, the first of each new slot flagged.
TEST_F(ContinuousAcquisitionTest, ASlowCallbackMakesTheRingGrow) {
    AttachCountingDevice();
    // Set before the start so that the very first call is already held.
    Recorder.Hold();
    ASSERT_EQ(Start(512, 2), ERROR_SUCCESS);
    EXPECT_EQ(Counts(), (SlotCounts{2, 0, 0}));  // a reused slot being filled counts as blank
    for (int i = 0; i < 6; ++i) Acquire(512);
    // The callback holds slot 0, slots 1 to 5 wait for it, and slot 6 is being filled.
    ASSERT_TRUE(ReachesCounts({0, 2, 5}));
    Recorder.Release();
    ASSERT_TRUE(Recorder.WaitForCalls(6));
    // Slots 0 and 1 exist from the start and carry no flag. Slots 2 to 5 were added while the
    // callback was held, so their first buffers carry 4.
    EXPECT_EQ(FlagsOf(Recorder.Calls()), (std::vector<uint32_t>{0, 0, 4, 4, 4, 4}));
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
    ExpectDeliveredInOrder(Recorder.Calls());
}

TEST_F(ContinuousAcquisitionTest, WithoutBaseSlotsEveryNewSlotIsFlaggedOnlyOnce) {
    AttachCountingDevice();
    Recorder.Hold();
    // With no base slots, even the first buffer needs a new slot.
    ASSERT_EQ(Start(512, 0), ERROR_SUCCESS);
    Acquire(512);
    ASSERT_TRUE(ReachesCounts({0, 2, 0}));  // slot 0 in the callback, slot 1 being filled
    Recorder.Release();
    // Slot 0 must be blank again before slot 1 fills up. Otherwise the next read would find no
    // free slot, and a third one would be made and flagged.
    ASSERT_TRUE(ReachesCounts({1, 1, 0}));
    Acquire(512);  // into slot 1, its first content
    ASSERT_TRUE(Recorder.WaitForCalls(2));
    Acquire(512);  // into slot 0 again
    ASSERT_TRUE(Recorder.WaitForCalls(3));
    EXPECT_EQ(FlagsOf(Recorder.Calls()), (std::vector<uint32_t>{4, 4, 0}));
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
}

// Buffers taken one at a time never need more than the slots made at the start.
TEST_F(ContinuousAcquisitionTest, AFastCallbackKeepsTheBaseSlots) {
    AttachCountingDevice();
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    // Waiting for each call before the next buffer keeps the callback ahead of the reads. Twelve
    // buffers over four slots mean that slots are reused.
    for (size_t i = 1; i <= 12; ++i) {
        Acquire(512);
        ASSERT_TRUE(Recorder.WaitForCalls(i));
    }
    const SlotCounts counts = Counts();
    // The states add up to the size of the ring, so 4 means that it never grew.
    EXPECT_EQ(counts.Blanks + counts.Accessings + counts.GotDatas, 4u);
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
    for (const auto& call : Recorder.Calls()) EXPECT_NE(call.Flags, uint32_t{ContCallbackNewBuffer});
}

TEST_F(ContinuousAcquisitionTest, AnExceptionFromTheCallbackIsIgnored) {
    AttachCountingDevice();
    Recorder.ThrowFromFirstCall();
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    Acquire(512);
    Acquire(512);
    // The second call shows that the callback thread outlived the exception.
    ASSERT_TRUE(Recorder.WaitForCalls(2));
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
    // The first buffer is still in the list, because Record stores a call before it throws.
    ExpectDeliveredInOrder(Recorder.Calls());
}

// A failed read ends both threads at once: the stop still goes out, the
// callback gets what came before and its final call, the end reports the code.
TEST_F(ContinuousAcquisitionTest, AFailedReadEndsBothThreads) {
    AttachCountingDevice();
    // Set up before the start, so the very first read fails.
    Device().FailBulk(0x86, {false, DeviceNotReady});
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    ASSERT_TRUE(Recorder.WaitForEnd());
    // The final call may arrive before the reading thread is done, so the log is compared only
    // after that thread has ended.
    ASSERT_EQ(WaitForSingleObject(DeviceTable[Slot].ADCContAcqWorker.load()->Handle(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(Sent(), "CTRL KD " + StartLine + "BULK-IN 86 len=512 FAIL 21\nCTRL KD " + StopLine);
    EXPECT_EQ(Start(512, 4), ERROR_TOO_MANY_OPEN_FILES);  // busy until the end
    uint32_t ioStatus = 99;
    EXPECT_EQ(ADC_BulkContinuousEnd(Slot, &ioStatus), ERROR_SUCCESS);
    // The end itself succeeds; the failure of the read is passed on through the status word.
    EXPECT_EQ(ioStatus, DeviceNotReady);
    // No buffer was filled, so the final call is the only one.
    EXPECT_EQ(Recorder.Calls().size(), 1u);
    EXPECT_TRUE(Idle());
}

// Unplugging ends a read in progress; the end still frees the threads of the
// lost device and answers as every operation on it does.
TEST_F(ContinuousAcquisitionTest, UnpluggingEndsBothThreads) {
    for (const auto binding : {Binding::KernelDriver, Binding::WinUSB}) {
        SetUp();
        AttachCountingDevice(binding);
        ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
        Acquire(512);
        Acquire(512);
        ASSERT_TRUE(Recorder.WaitForCalls(2));
        UnplugDevice();
        ASSERT_TRUE(Recorder.WaitForEnd());
        ExpectDeliveredInOrder(Recorder.Calls());
        // Two buffers and the final call.
        EXPECT_EQ(Recorder.Calls().size(), 3u);
        uint32_t ioStatus = 99;
        EXPECT_EQ(ADC_BulkContinuousEnd(Slot, &ioStatus), ERROR_DEVICE_REMOVED);
        // On a removed device the status word is not written, so the marker value survives.
        EXPECT_EQ(ioStatus, 99u);
        EXPECT_TRUE(Idle());
        TearDown();
    }
}

TEST_F(ContinuousAcquisitionTest, AFaultInTheCallersWordsStillEndsTheAcquisition) {
    AttachCountingDevice();
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    auto* bad = reinterpret_cast<uint32_t*>(page.Bytes());
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    uint32_t counts[3] = {};
    // Only the first of the three pointers is bad, and that is enough to fail the query. The
    // acquisition goes on.
    EXPECT_EQ(ADC_BulkContinuousDebug(Slot, bad, &counts[1], &counts[2]), ERROR_INTERNAL_ERROR);
    // The threads are ended even though the status cannot be written, so the error result does not
    // mean that the acquisition still runs.
    EXPECT_EQ(EndWhileAcquiring(bad, 512), ERROR_INTERNAL_ERROR);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Recorder.WaitForEnd());
}

// A start that cannot make its ring leaves nothing behind and sends nothing.
TEST_F(ContinuousAcquisitionTest, AStartThatCannotMakeItsRingLeavesTheDeviceIdle) {
    AttachCountingDevice();
    // 0x1000000 slots of 512 bytes would take 8 GiB.
    EXPECT_EQ(Start(512, 0x1000000), ERROR_OUTOFMEMORY);
    // The ring is made before the start word goes out, so a failure here never sets the device
    // going.
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Recorder.Calls().size(), 0u);
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
}

// A start the device refuses is the result, of both forms: both threads are
// freed, the callback is never called, and a new start works.
TEST_F(ContinuousAcquisitionTest, AStartTheDeviceRefusesIsReturnedAndLeavesTheDeviceIdle) {
    struct Case {
        std::string name;
        uint8_t request;
        bool clocked;
    };
    const std::vector<Case> cases = {{"start word", VR_BulkInControl, false}, {"clocked start", VR_ADCClockedStart, true}};
    for (const auto& c : cases) {
        SetUp();
        AttachCountingDevice();
        // Fails only once, so the second start below reaches a willing device.
        FailRequest(c.request, 1);
        double hz = 1000.0;
        EXPECT_EQ(c.clocked ? StartClocked(&hz) : Start(512, 4), DeviceNotReady) << c.name;
        EXPECT_TRUE(Idle()) << c.name;
        // Looks beyond the slot: workers taken out of the table must be gone as well.
        EXPECT_FALSE(AnyWorkerAlive()) << c.name;
        // Not even the final call is made for an acquisition that never began.
        EXPECT_EQ(Recorder.Calls().size(), 0u) << c.name;
        EXPECT_EQ(ADC_BulkContinuousEnd(Slot, nullptr), ERROR_HANDLE_EOF) << c.name;
        ASSERT_EQ(Start(512, 4), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS) << c.name;
        TearDown();
    }
}

// Another thread reads the ring's state while the acquisition ends.
TEST_F(ContinuousAcquisitionTest, DebugFromAnotherThreadWhileTheAcquisitionEnds) {
    AttachCountingDevice();
    ASSERT_EQ(Start(512, 4), ERROR_SUCCESS);
    std::atomic<bool> answersFine{true};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop) {
            uint32_t blanks = 0, accessings = 0, gotDatas = 0;
            const uint32_t result = ADC_BulkContinuousDebug(Slot, &blanks, &accessings, &gotDatas);
            // The usual way out: the end has taken the ring away between two queries.
            if (result == ERROR_HANDLE_EOF) return;
            // The ring may grow but starts with four slots, so a smaller sum would mean that the
            // states were read halfway through a change.
            if (result != ERROR_SUCCESS || blanks + accessings + gotDatas < 4) answersFine = false;
        }
    });
    for (size_t i = 1; i <= 4; ++i) {
        Acquire(512);
        ASSERT_TRUE(Recorder.WaitForCalls(i));
    }
    EXPECT_EQ(EndWhileAcquiring(nullptr, 512), ERROR_SUCCESS);
    // Stops the watcher in case it has not seen the end by itself.
    stop = true;
    watcher.join();
    EXPECT_TRUE(answersFine);
}

// A self-running device streams by itself, so a program that only calls the
// library gets its buffers and its end, with the scan going on across buffers.
class SelfRunningContinuousTest : public ContinuousAcquisitionTest {
protected:
    // Takes the start as a function so that both forms share the checks. Nothing here calls
    // Acquire: the buffers, and the end of the last read, depend on the device streaming by
    // itself.
    void ExpectBuffersUntilTheEnd(const std::function<uint32_t()>& start) {
        AttachDevice(Analog16);
        Device().SetSelfRunning(true);
        // Returns the sample's number instead of a private count, so the check below fails if the
        // device's numbering starts again at a buffer boundary.
        Model().SetSampleGenerator([](uint32_t, uint32_t sample) { return static_cast<uint16_t>(sample); });
        ASSERT_EQ(start(), ERROR_SUCCESS);
        ASSERT_TRUE(Recorder.WaitForCalls(3));
        uint32_t status = 0xFFFFFFFF;
        ASSERT_EQ(ADC_BulkContinuousEnd(Slot, &status), ERROR_SUCCESS);
        EXPECT_EQ(status, ERROR_SUCCESS);
        const std::vector<Call> calls = Recorder.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().Flags, static_cast<uint32_t>(ContCallbackEnd));
        std::vector<uint16_t> words;
        // The final call has no words, so it adds nothing.
        for (const Call& call : calls) words.insert(words.end(), call.Words.begin(), call.Words.end());
        // At least the three awaited buffers of 256 samples each; more may have come before the
        // end.
        ASSERT_GE(words.size(), 3u * 256u);
        for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], static_cast<uint16_t>(i)) << i;
    }
};

TEST_F(SelfRunningContinuousTest, PlainStartStreamsAsFastAsTheHostReads) {
    ExpectBuffersUntilTheEnd([] { return Start(512, 4); });
}

TEST_F(SelfRunningContinuousTest, ClockedStartStreamsAtItsRate) {
    ExpectBuffersUntilTheEnd([] {
        // 200 kHz fills a buffer of 256 samples in about 1.3 ms, well within the wait limit.
        double hz = 200000.0;
        return StartClocked(&hz);
    });
}

}  // namespace
