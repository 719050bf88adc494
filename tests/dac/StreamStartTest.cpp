// Starting the output: by the caller, or by the worker once the prefill is sent.
#include <thread>

#include "StreamFixture.h"

namespace {

// Checks how the output gets started and how the interlock request is built. The caller can send
// the start request directly, or the worker sends it after this many full blocks. Both ways set
// the same started flag, which makes a later start call answer ERROR_ALREADY_EXISTS without
// sending anything, and closing the stream clears it.
constexpr size_t PrefillBlocks = DACPrefillBytes / DACBlockSize;

TEST_F(StreamTest, StartSendsGoOnceAndThenAnswersAlreadyStarted) {
    AttachStream();
    OpenStream();
    // The request fails just once, so the second call shows that a failed start leaves the stream
    // able to start.
    FailRequest(VR_DACStreamControl, DACStreamGo, 1);
    EXPECT_EQ(DACOutputStart(Slot), DeviceNotReady);
    EXPECT_FALSE(Data().bDACStarted);
    EXPECT_EQ(DACOutputStart(Slot), ERROR_SUCCESS);
    EXPECT_TRUE(Data().bDACStarted);
    EXPECT_EQ(DACOutputStart(Slot), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Transfers(),
              "CTRL KD 40 B0 0001 0000 0000 FAIL 21\n"
              "CTRL KD 40 B0 0001 0000 0000\n");
    ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
    EXPECT_FALSE(Data().bDACStarted);
}

TEST_F(StreamTest, WorkerStartsTheOutputAfterThePrefill) {
    AttachStream();
    OpenStream();
    const size_t openRequests = Model().Requests().size();
    // Two blocks beyond the prefill show that the start request comes right at the threshold, not
    // at the end of the data.
    SendBlocks(PrefillBlocks + 2);
    ASSERT_TRUE(Model().WaitForRequests(openRequests + 1, HangLimit));
    const auto start = Model().Requests().back();
    EXPECT_EQ(start.setup.bRequest, VR_DACStreamControl);
    EXPECT_EQ(start.setup.wValue, DACStreamGo);
    EXPECT_EQ(start.blocksBefore, PrefillBlocks);
    // The worker marks the output started once the device has answered its request.
    for (auto end = std::chrono::steady_clock::now() + HangLimit;
         !Data().bDACStarted && std::chrono::steady_clock::now() < end;)
        std::this_thread::yield();
    EXPECT_EQ(DACOutputStart(Slot), ERROR_ALREADY_EXISTS);
    ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
    // Neither the caller's late start nor the close sends another request.
    EXPECT_EQ(Model().Requests().size(), openRequests + 1);
}

// A close that comes while the device holds the stream's first block waits
// for the worker, which still sends every block in order and starts the
// output after the 20th.
TEST_F(StreamTest, WorkerStartsAStreamThatIsBeingClosed) {
    constexpr size_t Blocks = PrefillBlocks + 6;
    AttachStream();
    OpenStream();
    const size_t openRequests = Model().Requests().size();
    Device().HoldBulkOut();
    SendBlocks(Blocks);
    ASSERT_TRUE(Device().WaitUntilHeld(HangLimit));
    std::thread closing([] { EXPECT_EQ(DACOutputClose(Slot), ERROR_SUCCESS); });
    for (auto end = std::chrono::steady_clock::now() + HangLimit;
         Data().bDACOpen && std::chrono::steady_clock::now() < end;)
        std::this_thread::yield();
    const bool closeBegan = !Data().bDACOpen;
    Device().ReleaseBulkOut();
    closing.join();
    ASSERT_TRUE(closeBegan);

    const std::vector<Bytes> blocks = Model().Blocks();
    ASSERT_EQ(blocks.size(), Blocks);
    for (size_t k = 0; k < Blocks; ++k) {
        std::vector<uint16_t> words = Ramp(WordsPerBlock, static_cast<uint16_t>(k));
        if (k + 1 == Blocks) words.back() |= DACWordEndOfStream;
        EXPECT_EQ(blocks[k], LittleEndian(words)) << "block " << k;
    }
    const auto requests = Model().Requests();
    ASSERT_EQ(requests.size(), openRequests + 1);
    EXPECT_EQ(requests.back().setup.bRequest, VR_DACStreamControl);
    EXPECT_EQ(requests.back().setup.wValue, DACStreamGo);
    EXPECT_EQ(requests.back().blocksBefore, PrefillBlocks);
}

TEST_F(StreamTest, StreamShorterThanThePrefillIsStartedOnlyByTheCaller) {
    AttachStream();
    OpenStream();
    // The close sends the single word as a short block. The number of blocks then equals the
    // prefill's but their bytes do not, and the worker must not start the output.
    SendBlocks(PrefillBlocks - 1);
    uint16_t word = 0;
    ASSERT_EQ(DACOutputFrameRaw(Slot, 1, &word), ERROR_SUCCESS);
    ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Model().Blocks().size(), PrefillBlocks);  // the last one short
    EXPECT_EQ(Transfers().find("CTRL"), std::string::npos);
}

TEST_F(StreamTest, InterlockCountsAllBitsOfItsArgument) {
    AttachStream();
    OpenStream();
    // 0x100 and 0x80000000 have a zero low byte, so cutting the argument down to 8 bits would turn
    // the interlock off.
    for (uint32_t bInterlock : {1u, 0u, 0x100u, 0x80000000u})
        EXPECT_EQ(DACOutputSetInterlock(Slot, bInterlock), ERROR_SUCCESS) << bInterlock;
    FailRequest(VR_DACStreamControl, std::nullopt, 1);
    EXPECT_EQ(DACOutputSetInterlock(Slot, 1), DeviceNotReady);
    EXPECT_EQ(Transfers(),
              "CTRL KD 40 B0 0020 0000 0000\n"
              "CTRL KD 40 B0 0000 0000 0000\n"
              "CTRL KD 40 B0 0020 0000 0000\n"
              "CTRL KD 40 B0 0020 0000 0000\n"
              "CTRL KD 40 B0 0020 0000 0000 FAIL 21\n");
    ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
}

}  // namespace
