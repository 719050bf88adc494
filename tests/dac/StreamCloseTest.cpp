// Closing marks the end of the stream in its last word, sends every queued
// block and returns with the stream closed.
#include <atomic>
#include <functional>
#include <thread>

#include "StreamFixture.h"

namespace {

// The stream's state once a close has returned.
void ExpectClosed() {
    const TDeviceData& device = DeviceTable[Slot];
    EXPECT_FALSE(device.bDACOpen);
    EXPECT_FALSE(device.bDACClosing);
    EXPECT_FALSE(device.bDACStarted);
    EXPECT_FALSE(device.bDACAborting);
    // Neither queued blocks nor leftover words may remain, or the next stream opened on this slot
    // would begin with old data.
    EXPECT_TRUE(device.DACData.empty());
    EXPECT_TRUE(device.PendingDACData.empty());
    EXPECT_EQ(device.WorkerThread, nullptr);
    EXPECT_EQ(device.hDACDataSem, 0u);
}

struct CloseCase {
    const char* name;
    // Runs between open and close. It receives the model so that a case can wait until its blocks
    // have arrived.
    std::function<void(usbsim::AnalogOutputStreamModel&)> frames;
    uint32_t (*close)(uint32_t);
    std::vector<Bytes> blocks;  // what the device received, the full blocks left out
};

// The bytes expected for SendRamp100, low byte first. The caller passes the last word complete
// with its flags: 0x0ABC arrives as 0xEABC with the end mark and as 0x6ABC without it, a
// difference of the top bit.
Bytes FlaggedRamp100(uint16_t lastWord) {
    std::vector<uint16_t> words(100);
    for (uint16_t i = 0; i < 100; ++i) words[i] = static_cast<uint16_t>(DACWordLastChannel | i);
    words.back() = lastWord;
    Bytes bytes;
    for (uint16_t word : words) bytes.insert(bytes.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    return bytes;
}

// 100 words are far less than a block, so they stay pending until the close sends them as a short
// block.
void SendRamp100() {
    std::vector<uint16_t> words(100);
    for (uint16_t i = 0; i < 100; ++i) words[i] = i;
    words.back() = 0x0ABC;
    ASSERT_EQ(DACOutputFrame(Slot, 100, words.data()), ERROR_SUCCESS);
}

TEST_F(StreamTest, CloseEndsTheStreamInItsLastWord) {
    // When no word is left to carry the end mark, the close sends one extra word, 0xE000, seen as
    // the bytes 00 E0. A close without end adds no such word but still sends what is pending.
    const CloseCase cases[] = {
        {"nothing queued or pending", [](auto&) {}, DACOutputClose, {{0x00, 0xE0}}},
        {"pending only", [](auto&) { SendRamp100(); }, DACOutputClose, {FlaggedRamp100(0xEABC)}},
        {"blocks sent, nothing pending",
         [](auto& model) {
             // The model keeps the blocks of earlier cases, so the count to wait for starts from
             // those already there. Waiting makes sure the block has left the queue and can no
             // longer be marked.
             const size_t sent = model.Blocks().size() + 1;
             SendBlocks(1);
             ASSERT_TRUE(model.WaitForBlocks(sent, HangLimit));
         },
         DACOutputClose,
         {{0x00, 0xE0}}},
        {"blocks and pending", [](auto&) {
             SendBlocks(2);
             SendRamp100();
         }, DACOutputClose, {FlaggedRamp100(0xEABC)}},
        {"without end, nothing pending", [](auto&) { SendBlocks(1); }, DACOutputCloseNoEnd, {}},
        {"without end, pending", [](auto&) { SendRamp100(); }, DACOutputCloseNoEnd, {FlaggedRamp100(0x6ABC)}},
    };
    AttachStream();
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Model().Blocks().size();
        OpenStream();
        c.frames(Model());
        ASSERT_EQ(c.close(Slot), ERROR_SUCCESS);
        const std::vector<Bytes> all = Model().Blocks();
        std::vector<Bytes> partial;
        for (auto block = all.begin() + static_cast<ptrdiff_t>(before); block != all.end(); ++block)
            if (block->size() != DACBlockSize) partial.push_back(*block);
        EXPECT_EQ(partial, c.blocks);
        ExpectClosed();
    }
}

// With the worker held on the first block, the second still waits in the
// queue when the close comes, and the close marks its last word.
TEST_F(StreamTest, CloseMarksTheNewestQueuedBlockWhenNothingIsPending) {
    AttachStream();
    OpenStream();
    // The hold must be in place before any block is queued, or the worker could send both before
    // the close begins.
    Device().HoldBulkOut();
    SendBlocks(2);
    ASSERT_TRUE(Device().WaitUntilHeld(HangLimit));
    // The close returns only after the queue is sent, which cannot happen while the transfer is
    // held, so it needs its own thread.
    std::thread closing([] { EXPECT_EQ(DACOutputClose(Slot), ERROR_SUCCESS); });
    bool marked = false;
    for (auto end = std::chrono::steady_clock::now() + HangLimit; !marked && std::chrono::steady_clock::now() < end;) {
        {
            const TDACDataLock lock(Data());
            // The last byte of a block is the high byte of its last word, so 0x80 there is bit
            // 0x8000 of that word.
            marked = Data().bDACClosing && !Data().DACData.empty() && (Data().DACData.back().back() & 0x80);
        }
        if (!marked) std::this_thread::yield();
    }
    // Release and join come before the assertion, because leaving the test with a thread still
    // joinable would end the whole program.
    Device().ReleaseBulkOut();
    closing.join();
    ASSERT_TRUE(marked);
    const std::vector<Bytes> blocks = Model().Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], LittleEndian(Ramp(WordsPerBlock, 0)));
    std::vector<uint16_t> last = Ramp(WordsPerBlock, 1);
    last.back() |= DACWordEndOfStream;
    EXPECT_EQ(blocks[1], LittleEndian(last));
    ExpectClosed();
    // Two transfers and no third: the mark travelled inside the second block, not in an extra
    // word.
    EXPECT_EQ(Transfers(), "BULK-OUT KD 02 len=8192\nBULK-OUT KD 02 len=8192\n");
}

TEST_F(StreamTest, ClosedStreamOpensAgain) {
    AttachStream();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        OpenStream();
        SendBlocks(3);
        ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
        ExpectClosed();
    }
    size_t fullBlocks = 0;
    for (const Bytes& block : Model().Blocks()) fullBlocks += block.size() == DACBlockSize;
    // Three rounds of three blocks. Short blocks that only carry the end mark are not counted,
    // since whether one is sent depends on timing.
    EXPECT_EQ(fullBlocks, 9u);
}

// Two threads open and close the same stream over and over: each open that
// succeeds is ended by exactly one close, and no worker is freed twice or lost.
TEST_F(StreamTest, ConcurrentOpensAndClosesEndEveryWorkerOnce) {
    AttachStream();
    std::atomic<int> opened{0}, closed{0}, unexpected{0};
    auto cycle = [&] {
        for (int round = 0; round < 300; ++round) {
            double hz = 1000.0;
            const uint32_t open = DACOutputOpen(Slot, &hz);
            if (open == ERROR_SUCCESS) ++opened;
            else if (open != ERROR_TOO_MANY_OPEN_FILES) ++unexpected;
            // Called even when this thread's open was refused, so it may end the stream of the
            // other thread. That is why a refused open and a close that finds no stream are both
            // expected results.
            const uint32_t close = DACOutputClose(Slot);
            if (close == ERROR_SUCCESS) ++closed;
            else if (close != ERROR_FILE_NOT_FOUND) ++unexpected;
        }
    };
    std::thread other(cycle);
    cycle();
    other.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_GT(opened, 0);
    // Each thread finishes with a close after its last open, so no stream can be left over once
    // both are done.
    EXPECT_EQ(closed, opened);
    ExpectClosed();
}

}  // namespace
