// Frames become stream words, cut into blocks that reach pipe 0x02 in order.
#include <vector>

#include "StreamFixture.h"
#include "common/InaccessiblePage.h"

namespace {

// Every block the device received, joined.
Bytes Joined(const std::vector<Bytes>& blocks) {
    Bytes stream;
    for (const Bytes& block : blocks) stream.insert(stream.end(), block.begin(), block.end());
    return stream;
}

TEST_F(StreamTest, FrameKeepsValuesAndMarksEachPointAndTheFrame) {
    AttachStream();
    double hz = 1000.0;
    ASSERT_EQ(DACOutputOpen(Slot, &hz), ERROR_SUCCESS);
    // SetCount is not called here, so the frame below is read as two points of five words.
    ASSERT_EQ(Data().DACsUsed, 5);  // as first use leaves it
    // The top four bits are the caller's noise and must be dropped: 0xF001 becomes 0x0001. The
    // fifth word ends a point, so 0x8005 becomes 0x2005, and the tenth also ends the frame, so
    // 0x1ABC becomes 0x6ABC.
    std::vector<uint16_t> frame = {0xF001, 0x1002, 0x2003, 0x4004, 0x8005,
                                   0x0006, 0xFFFF, 0x0008, 0x0009, 0x1ABC};
    ASSERT_EQ(DACOutputFrame(Slot, 2, frame.data()), ERROR_SUCCESS);
    EXPECT_EQ(Data().PendingDACData.size(), 20u);
    // Ten words fill only 20 bytes, so nothing is sent before the close. Closing without an end
    // adds no flag that would alter the last word.
    ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
    const std::vector<uint16_t> queued = {0x0001, 0x0002, 0x0003, 0x0004, 0x2005,
                                          0x0006, 0x0FFF, 0x0008, 0x0009, 0x6ABC};
    EXPECT_EQ(Model().Blocks(), std::vector<Bytes>{LittleEndian(queued)});
}

TEST_F(StreamTest, SetCountTakesOneToEightWordsPerPointAndKeepsThemAfterTheClose) {
    AttachStream();
    OpenStream();
    // The valid count comes first, so the check after the loop shows that the refused ones left 8
    // in place. Zero and too large give different errors.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {8, ERROR_SUCCESS}, {0, ERROR_INVALID_PARAMETER}, {9, ERROR_OUTOFMEMORY}, {0xFFFFFFFF, ERROR_OUTOFMEMORY},
    };
    for (const auto& [count, result] : cases) EXPECT_EQ(DACOutputSetCount(Slot, count), result) << count;
    EXPECT_EQ(Data().DACsUsed, 8);
    ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Data().DACsUsed, 8);
    EXPECT_EQ(Transfers(), "BULK-OUT KD 02 len=2\n");  // the end of the stream only
}

TEST_F(StreamTest, RawFrameQueuesTheCallersWordsUnchanged) {
    struct Case {
        const char* call;
        uint32_t (*frame)(uint32_t, uint32_t, uint16_t*);
        std::vector<uint16_t> queued;
    };
    // Two words of all ones make one point. The plain call clears the top bits and flags the last
    // word, while the raw call passes both through.
    const Case cases[] = {
        {"DACOutputFrame", DACOutputFrame, {0x0FFF, 0x6FFF}},
        {"DACOutputFrameRaw", DACOutputFrameRaw, {0xFFFF, 0xFFFF}},
    };
    AttachStream();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        double hz = 1000.0;
        ASSERT_EQ(DACOutputOpen(Slot, &hz), ERROR_SUCCESS);
        ASSERT_EQ(DACOutputSetCount(Slot, 2), ERROR_SUCCESS);
        std::vector<uint16_t> point = {0xFFFF, 0xFFFF};
        ASSERT_EQ(c.frame(Slot, 1, point.data()), ERROR_SUCCESS);
        ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
        // The model keeps blocks from the earlier case, so the newest one is taken.
        EXPECT_EQ(Model().Blocks().back(), LittleEndian(c.queued));
    }
}

TEST_F(StreamTest, StreamIsCutIntoBlocksCountedFromItsStart) {
    struct Case {
        uint32_t channels;
        std::vector<uint32_t> framePoints;
        size_t blocks;         // whole blocks queued by the frames
        size_t pendingBytes;   // left for the next frame
    };
    // Sizes count two bytes a word. 8 channels of 6400 points make 102400 bytes, or 12 blocks of
    // 8192 and 4096 left over. Frames of 100 and 4046 points make 8292 bytes, or one block and 100
    // left over.
    const Case cases[] = {
        {1, {4096}, 1, 0},
        {1, {100}, 0, 200},
        {8, {6400}, 12, 4096},
        {1, {100, 4046}, 1, 100},  // a block holds the end of one frame and the start of the next
        {4, {3000, 3000, 3000}, 8, 6464},
    };
    AttachStream();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        const size_t before = Model().Blocks().size();
        double hz = 1000.0;
        ASSERT_EQ(DACOutputOpen(Slot, &hz), ERROR_SUCCESS);
        ASSERT_EQ(DACOutputSetCount(Slot, c.channels), ERROR_SUCCESS);
        Bytes stream;
        uint16_t first = 0;
        for (uint32_t points : c.framePoints) {
            std::vector<uint16_t> words = Ramp(points * c.channels, first);
            // The ramp runs on from frame to frame, so lost or swapped data shows in the joined
            // stream.
            first = static_cast<uint16_t>(first + words.size());
            ASSERT_EQ(DACOutputFrameRaw(Slot, points, words.data()), ERROR_SUCCESS);
            const Bytes bytes = LittleEndian(words);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(Data().PendingDACData.size(), c.pendingBytes);
        ASSERT_TRUE(Model().WaitForBlocks(before + c.blocks, HangLimit));
        ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
        const std::vector<Bytes> all = Model().Blocks();
        const std::vector<Bytes> blocks(all.begin() + static_cast<ptrdiff_t>(before), all.end());
        // The remainder leaves at the close as one short block. When the frames end on a block
        // boundary, no extra block is sent.
        ASSERT_EQ(blocks.size(), c.blocks + (c.pendingBytes ? 1 : 0));
        for (size_t i = 0; i < c.blocks; ++i) EXPECT_EQ(blocks[i].size(), DACBlockSize) << i;
        EXPECT_EQ(Joined(blocks), stream);
    }
}

// Frame points of growing size, from 1000 on.
std::vector<uint32_t> GrowingFrames(size_t count) {
    std::vector<uint32_t> points(count);
    for (size_t i = 0; i < count; ++i) points[i] = static_cast<uint32_t>(1000 + 37 * i);
    return points;
}

// Every word keeps its value; the last of each point and of each frame is
// marked, also where points and frames cross block ends, and in blocks that
// the worker has sent before and gave back for new frames.
TEST_F(StreamTest, FlaggedFramesAreMarkedAcrossBlockEnds) {
    struct Case {
        uint32_t channels;
        std::vector<uint32_t> framePoints;
        bool sentBeforeNext = false;  // each frame waits until its whole blocks reached the device
    };
    const Case cases[] = {
        {5, {6400}},
        {3, {1000, 2000}},  // the second frame starts inside a block
        {8, {1, 700}},
        {1, {4097}},
        {3, GrowingFrames(60), true},  // about 90 blocks, most of them filled again
    };
    AttachStream();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const size_t before = Model().BlockCount();
        double hz = 1000.0;
        ASSERT_EQ(DACOutputOpen(Slot, &hz), ERROR_SUCCESS);
        ASSERT_EQ(DACOutputSetCount(Slot, c.channels), ERROR_SUCCESS);
        std::vector<uint16_t> expected;
        for (uint32_t points : c.framePoints) {
            std::vector<uint16_t> words(points * c.channels);
            for (size_t i = 0; i < words.size(); ++i) {
                // Values that do not repeat from block to block, so a word left from an earlier block shows.
                const auto value = static_cast<uint16_t>(((expected.size() + i) * 2654435761u) >> 20);
                words[i] = static_cast<uint16_t>(0xF000 | value);
                uint16_t flagged = value & DACWordValueMask;
                if (i % c.channels == c.channels - 1) flagged |= DACWordLastChannel;
                if (i + 1 == words.size()) flagged |= DACWordEndOfFrame;
                expected.push_back(flagged);
            }
            ASSERT_EQ(DACOutputFrame(Slot, points, words.data()), ERROR_SUCCESS);
            if (c.sentBeforeNext) {
                ASSERT_TRUE(Model().WaitForBlocks(before + 2 * expected.size() / DACBlockSize, HangLimit));
            }
        }
        ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
        const std::vector<Bytes> all = Model().Blocks();
        const std::vector<Bytes> blocks(all.end() - static_cast<ptrdiff_t>(Model().BlockCount() - before), all.end());
        EXPECT_EQ(Joined(blocks), LittleEndian(expected));
    }
}

TEST_F(StreamTest, RefusedFrameQueuesNothing) {
    AttachStream();
    OpenStream();
    std::vector<uint16_t> words = Ramp(100);
    ASSERT_EQ(DACOutputFrame(Slot, 100, words.data()), ERROR_SUCCESS);
    // These 200 bytes are the state that every refused call below must leave untouched.
    const std::string pending = Data().PendingDACData;
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    struct Case {
        uint32_t points;
        uint16_t* data;
        uint32_t result;
    };
    // The buffer really holds one point too many, so the refusal comes from the count and not from
    // unreadable memory.
    std::vector<uint16_t> big = Ramp(DACMaxFramePoints + 1);
    const Case cases[] = {
        {0, words.data(), ERROR_INVALID_PARAMETER},
        {DACMaxFramePoints + 1, big.data(), ERROR_OUTOFMEMORY},
        {1, reinterpret_cast<uint16_t*>(page.Bytes()), ERROR_NOACCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DACOutputFrame(Slot, c.points, c.data), c.result) << c.points;
        EXPECT_EQ(DACOutputFrameRaw(Slot, c.points, c.data), c.result) << c.points;
        EXPECT_EQ(Data().PendingDACData, pending);
    }
    ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
    // The close without an end changes no word, so the bytes sent must equal the copy taken before
    // the refusals.
    EXPECT_EQ(Joined(Model().Blocks()), Bytes(pending.begin(), pending.end()));
}

// The worker is held inside the device on the first block, so the others wait in the queue.
TEST_F(StreamTest, FrameIsRefusedWhileMoreThan32BlocksWait) {
    AttachStream();
    OpenStream();
    Device().HoldBulkOut();
    SendBlocks(1);
    ASSERT_TRUE(Device().WaitUntilHeld(HangLimit));
    SendBlocks(DACQueueLimit);
    uint16_t word = 0x0123;
    EXPECT_EQ(DACOutputFrameRaw(Slot, 1, &word), ERROR_SUCCESS);  // exactly 32 waiting
    SendBlocks(1);                                                 // now 33
    const std::string pending = Data().PendingDACData;
    EXPECT_EQ(DACOutputFrameRaw(Slot, 1, &word), ERROR_NOT_READY);
    EXPECT_EQ(Data().PendingDACData, pending);
    Device().ReleaseBulkOut();
    ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Model().Blocks().size(), 1 + DACQueueLimit + 1 + 1);
    EXPECT_EQ(Joined(Model().Blocks()).size(), (2 + DACQueueLimit) * DACBlockSize + 2);
}

}  // namespace
