// Counter addresses, control words and the request each counter operation
// sends; reads hand back what the chip holds.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/InaccessiblePage.h"
#include "CountersFixture.h"

namespace {

// The value field holds the 8254 control word in its high byte and the block in its low byte.
// 0x7601 is control word 0x76 for block 1: counter 1 in the top two bits, low then high byte
// access, mode 3. With block 0 the counter may run on across the whole device, so counter 4
// becomes block 4 / 3 = 1, counter 4 % 3 = 1.
TEST_F(CountersTest, ModeResolvesTheAddressIntoBlockAndControlWord) {
    // The order of these two calls fixes the slots, and the loop below relies on it when it picks
    // slot 0 or 1.
    const auto twoBlocks = AttachCounters(TwoBlocks);      // slot 0
    const auto threeBlocks = AttachCounters(ThreeBlocks);  // slot 1
    struct Case {
        uint16_t product;
        uint32_t block, counter, mode;
        const char* sent;  // empty: answered 487
    };
    const std::vector<Case> cases = {
        {TwoBlocks, 0, 4, 3, "CTRL KD 40 21 7601 0000 0000\n"},    // flat: counter 1 of block 1
        {TwoBlocks, 1, 1, 3, "CTRL KD 40 21 7601 0000 0000\n"},    // the same counter named directly
        {TwoBlocks, 0, 2, 0, "CTRL KD 40 21 B000 0000 0000\n"},
        {ThreeBlocks, 2, 0, 5, "CTRL KD 40 21 3A02 0000 0000\n"},
        {ThreeBlocks, 0, 8, 2, "CTRL KD 40 21 B402 0000 0000\n"},  // 3 * Counters - 1: the last counter
        {ThreeBlocks, 0, 9, 2, ""},                                // 3 * Counters
        {ThreeBlocks, 1, 3, 2, ""},                                // a named block has counters 0 to 2 only
        {ThreeBlocks, 3, 0, 2, ""},                                // block = Counters
        {ThreeBlocks, 1, 2, 6, ""},                                // mode 6
        {ThreeBlocks, 1, 2, 0xFFFFFFFF, ""},
        {ThreeBlocks, 1, 3, 6, ""},                                // both wrong
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " (" << c.block << ", " << c.counter << ") mode " << c.mode);
        const bool two = c.product == TwoBlocks;
        usbsim::SimDevice& device = two ? *twoBlocks : *threeBlocks;
        // Both devices serve many rows, so the log is emptied to leave just this row's request.
        device.Log().Clear();
        const bool valid = *c.sent != '\0';
        EXPECT_EQ(CTR_8254Mode(two ? 0 : 1, c.block, c.counter, c.mode), valid ? ERROR_SUCCESS : ERROR_INVALID_ADDRESS);
        // For a refused address the expected text is empty, which also proves that nothing was
        // sent.
        EXPECT_EQ(SentTo(device), c.sent);
    }
}

// The rows run in order and build on each other through the chip's state and the two captured
// outputs. Flat counter 5 is counter 2 of block 1, the one the later rows read.
TEST_F(CountersTest, EachOperationSendsItsRequest) {
    AttachCounters(ThreeBlocks);
    uint16_t value = 0;
    uint8_t status = 0;
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        const char* sent;
    };
    // Load puts the counter in the top two bits of the high byte (counter 1 gives 0x40), while the
    // reads use the plain number (counter 2 gives 0x02). ReadModeLoad returns 34 12, the count the
    // row before loaded, so the old count is read before 0x5678 replaces it. ReadStatus sends the
    // same request as Read but asks for a third byte, the status.
    const std::vector<Case> cases = {
        {"CTR_8254Load", [] { return CTR_8254Load(Slot, 2, 1, 1000); }, "CTRL KD 40 22 4002 03E8 0000\n"},
        {"CTR_8254ModeLoad", [] { return CTR_8254ModeLoad(Slot, 0, 5, 3, 0x1234); }, "CTRL KD 40 23 B601 1234 0000\n"},
        {"CTR_8254ReadModeLoad", [&] { return CTR_8254ReadModeLoad(Slot, 0, 5, 2, 0x5678, &value); },
         "CTRL KD C0 23 B401 5678 0002 < 34 12\n"},
        {"CTR_8254Read", [&] { return CTR_8254Read(Slot, 1, 2, &value); }, "CTRL KD C0 20 0201 0000 0002 < 78 56\n"},
        {"CTR_8254ReadStatus", [&] { return CTR_8254ReadStatus(Slot, 1, 2, &value, &status); },
         "CTRL KD C0 20 0201 0000 0003 < 78 56 34\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        EXPECT_EQ(c.call(), ERROR_SUCCESS);
        EXPECT_EQ(Sent(), c.sent);
    }
    // The last read saw counter 2 of block 1 as CTR_8254ReadModeLoad left it.
    EXPECT_EQ(value, 0x5678);
    EXPECT_EQ(status, 0x34);  // counting, mode and load bits of control word 0xB4
    const auto counter = Chip().CounterState(1, 2);
    EXPECT_EQ(counter.controlWord, 0xB4);
    EXPECT_EQ(counter.load, 0x5678);
    // Block 0 was never loaded, so flat counter 5 did not end up on counter 2 of the first block.
    EXPECT_EQ(Chip().CounterState(0, 2).load, std::nullopt);
}

TEST_F(CountersTest, WholeChipReadsAskSixBytesPerBlock) {
    AttachCounters(FiveGatedBlocks);
    // Each counter gets its flat number in both bytes, so its place in the reply can be
    // recognized: word 14 is 0x0E0E.
    for (uint32_t word = 0; word < 15; ++word) Chip().SetCount(word / 3, word % 3, static_cast<uint16_t>(0x0100 * word + word));
    Chip().SetLatchedTail(0xA5);
    // One byte longer than the largest reply, 5 * 6 + 1 = 31, so the filler in the last byte
    // reveals a write past the end.
    uint8_t data[32];
    std::fill(std::begin(data), std::end(data), 0xEE);
    EXPECT_EQ(CTR_8254ReadAll(Slot, data), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(data, data + 6), (Bytes{0x00, 0x00, 0x01, 0x01, 0x02, 0x02}));
    EXPECT_EQ(Bytes(data + 28, data + 32), (Bytes{0x0E, 0x0E, 0xEE, 0xEE}));  // word 14: counter 2 of block 4
    EXPECT_EQ(CTR_8254ReadLatched(Slot, data), ERROR_SUCCESS);
    // The latched read returns the same 30 bytes of counts and one more, which lands at index 30.
    // ReadAll left that byte at 0xEE.
    EXPECT_EQ(Bytes(data + 28, data + 32), (Bytes{0x0E, 0x0E, 0xA5, 0xEE}));
    const auto controls = Device().Log().Controls();
    // The two reads are looked up from the end of the log, and with fewer than two entries the
    // subtraction below would wrap round.
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(controls[controls.size() - 2].setup, (usbsim::SetupPacket{0xC0, 0x25, 0, 0, 30}));
    EXPECT_EQ(controls.back().setup, (usbsim::SetupPacket{0xC0, 0x26, 0, 0, 31}));
}

// Both outputs are overwritten with 0 on failure, so a caller can tell a failed read from a real
// count of 0 only by the result code.
TEST_F(CountersTest, ReadStatusStoresBothOutputsAfterAFailedRead) {
    AttachCounters(ThreeBlocks);
    FailRequest(usbsim::RequestMatch::Request(VR_CTRRead));
    uint16_t value = 0x7777;
    uint8_t status = 0x77;
    EXPECT_EQ(CTR_8254ReadStatus(Slot, 0, 1, &value, &status), DeviceNotReady);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(CountersTest, FailedRequestGivesItsCode) {
    AttachCounters(ThreeBlocks);
    // Both calls below use this one request, once as a write and once as a read, so a single rule
    // that matches on the request alone fails them both.
    FailRequest(usbsim::RequestMatch::Request(VR_CTRModeLoad));
    uint16_t value = 0;
    EXPECT_EQ(CTR_8254ModeLoad(Slot, 0, 0, 0, 1), DeviceNotReady);
    EXPECT_EQ(CTR_8254ReadModeLoad(Slot, 0, 0, 0, 1, &value), DeviceNotReady);
}

// When a bad pointer is noticed depends on who touches it. The plain reads hand it to the
// transfer, which refuses before sending; ReadStatus reads into memory of its own and faults when
// it stores the results, after the request has gone out.
TEST_F(CountersTest, BadCallerBufferGivesACodeNotACrash) {
    AttachCounters(ThreeBlocks);
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    auto* bad = reinterpret_cast<uint16_t*>(page.Bytes());
    // A valid count pointer for the last row, so that the status pointer alone causes its fault.
    uint16_t value = 0;
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t expected;
        const char* sent;
    };
    // Three zero bytes, because counter 0 of block 0 has not been given a count in this test.
    constexpr const char* readCount = "CTRL KD C0 20 0000 0000 0003 < 00 00 00\n";
    const std::vector<Case> cases = {
        // The transfer copies the caller's buffer before it sends: nothing goes out.
        {"CTR_8254Read", [&] { return CTR_8254Read(Slot, 0, 0, bad); }, ERROR_NOACCESS, ""},
        {"CTR_8254ReadModeLoad", [&] { return CTR_8254ReadModeLoad(Slot, 0, 0, 0, 1, bad); }, ERROR_NOACCESS, ""},
        {"CTR_8254ReadAll", [&] { return CTR_8254ReadAll(Slot, bad); }, ERROR_NOACCESS, ""},
        {"CTR_8254ReadLatched", [&] { return CTR_8254ReadLatched(Slot, bad); }, ERROR_NOACCESS, ""},
        // Stores through the pointers itself, after the read.
        {"CTR_8254ReadStatus, count", [&] { return CTR_8254ReadStatus(Slot, 0, 0, bad, page.Bytes()); },
         ERROR_NOACCESS, readCount},
        {"CTR_8254ReadStatus, status", [&] { return CTR_8254ReadStatus(Slot, 0, 0, &value, page.Bytes()); },
         ERROR_NOACCESS, readCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(Sent(), c.sent);
    }
}

}  // namespace
