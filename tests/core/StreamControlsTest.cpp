// FIFO clearing and the stream status on FIFO products; the streaming block
// size on streaming products, kept in the slot without a request.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/InaccessiblePage.h"
#include "core/ControlsFixture.h"

namespace tarqen::test {
namespace {

using usbsim::ControlReply;

// Exercises TARQEN_ClearFIFO, TARQEN_GetStreamStatus and TARQEN_SetStreamingBlockSize on a
// simulated device in slot 0. A test opens a product with Open, scripts the reply with Answer
// where one is needed, makes the call, then compares the result with the requests Sent returns.
// The product decides which calls are allowed, and that is settled before the method or block size
// is looked at. UntouchedStatus is put in the status beforehand, so a refused or failed call that
// stored something would show.
constexpr uint32_t UntouchedStatus = 0xDEADBEEF;

class StreamControlsTest : public ControlsFixture {};

TEST_F(StreamControlsTest, ClearFIFOSendsTheRequestOfItsMethod) {
    Open(DigitalStreamProduct);
    struct Method {
        int32_t method;
        uint8_t request;
        std::string sent;
    };
    // The request bytes do not follow the method numbers: method 0 sends 0x35 but method 1 sends
    // 0x34. In the expected lines, 40 marks a vendor request to the device; request, value, index
    // and length follow.
    const std::vector<Method> methods = {{0, VR_ClearFIFO0, "CTRL KD 40 35 0000 0000 0000\n"},
                                         {1, VR_ClearFIFO1, "CTRL KD 40 34 0000 0000 0000\n"},
                                         {5, VR_ClearFIFO5, "CTRL KD 40 38 0000 0000 0000\n"},
                                         {86, VR_ClearFIFO86, "CTRL KD 40 36 0000 0000 0000\n"}};
    for (const auto& m : methods) {
        Answer(m.request, ControlReply::Ack());
        EXPECT_EQ(TARQEN_ClearFIFO(0, m.method), ERROR_SUCCESS) << "method " << m.method;
        // Expecting a single line each time relies on Sent handing over only what was logged since
        // its last call.
        EXPECT_EQ(Sent(), m.sent) << "method " << m.method;
    }
}

TEST_F(StreamControlsTest, ClearFIFOWithAnotherMethodSendsNothing) {
    Open(AnalogBulkProduct);
    // Mostly neighbours of the accepted 0, 1, 5 and 86. 0x35 is the request byte of method 0,
    // which is not accepted as a method number, and -86 shows that the sign is not dropped.
    for (int32_t method : {2, -1, 4, 6, 53, 85, 87, 0x35, -86}) {
        EXPECT_EQ(TARQEN_ClearFIFO(0, method), ERROR_INVALID_PARAMETER) << "method " << method;
    }
    EXPECT_EQ(Sent(), "");
}

TEST_F(StreamControlsTest, WithoutAFIFOTheCapabilityAnswersBeforeTheMethod) {
    Open(PlainProduct);
    // Method 2 is invalid and method 0 is valid, yet both get the same code. If the method were
    // checked first, this call would return ERROR_INVALID_PARAMETER.
    EXPECT_EQ(TARQEN_ClearFIFO(0, 2), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(TARQEN_ClearFIFO(0, 0), ERROR_BAD_TOKEN_TYPE);
    uint32_t status = UntouchedStatus;
    EXPECT_EQ(TARQEN_GetStreamStatus(0, &status), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(status, UntouchedStatus);
    EXPECT_EQ(Sent(), "");
}

TEST_F(StreamControlsTest, AFailedClearReturnsTheTransferCode) {
    Open(DigitalStreamProduct);
    Answer(VR_ClearFIFO86, ControlReply::Fail(DeviceNotReady));
    EXPECT_EQ(TARQEN_ClearFIFO(0, 86), DeviceNotReady);
    // One line only: the failed clear is not tried again.
    EXPECT_EQ(Sent(), "CTRL KD 40 36 0000 0000 0000 FAIL 21\n");
}

class StreamStatusPathTest : public ControlsFixture, public ::testing::WithParamInterface<Binding> {};

TEST_P(StreamStatusPathTest, IsReadLittleEndian) {
    Open(DigitalStreamProduct, GetParam());
    Answer(VR_StreamStatus, ControlReply::Ack({0x78, 0x56, 0x34, 0x12}));
    uint32_t status = UntouchedStatus;
    EXPECT_EQ(TARQEN_GetStreamStatus(0, &status), ERROR_SUCCESS);
    // The first byte is the lowest, so 78 56 34 12 becomes 0x12345678.
    EXPECT_EQ(status, 0x12345678u);
    EXPECT_EQ(Sent(), std::string("CTRL ") + BindingName(GetParam()) + " C0 B4 0000 0000 0004 < 78 56 34 12\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, StreamStatusPathTest, ::testing::Values(Binding::KernelDriver, Binding::WinUSB),
                         [](const auto& info) { return std::string(BindingName(info.param)); });

TEST_F(StreamControlsTest, AShortStatusReplyIsStoredWithTheMissingBytesZero) {
    Open(AnalogBulkProduct);
    Answer(VR_StreamStatus, ControlReply::Ack({0x34, 0x12}));
    uint32_t status = UntouchedStatus;
    EXPECT_EQ(TARQEN_GetStreamStatus(0, &status), ERROR_SUCCESS);
    // The two bytes fill the low half and the upper half becomes zero. Copying them over the old
    // value would have given 0xDEAD1234.
    EXPECT_EQ(status, 0x1234u);
}

TEST_F(StreamControlsTest, AFailedStatusReadLeavesTheStatusAlone) {
    Open(DigitalStreamProduct);
    Answer(VR_StreamStatus, ControlReply::Fail(DeviceNotReady));
    uint32_t status = UntouchedStatus;
    EXPECT_EQ(TARQEN_GetStreamStatus(0, &status), DeviceNotReady);
    EXPECT_EQ(status, UntouchedStatus);
}

TEST_F(StreamControlsTest, ABadStatusPointerAnswers998AfterTheReadANilOne87Before) {
    Open(DigitalStreamProduct);
    Answer(VR_StreamStatus, ControlReply::Ack({1, 0, 0, 0}));
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    EXPECT_EQ(TARQEN_GetStreamStatus(0, reinterpret_cast<uint32_t*>(page.Bytes())), ERROR_NOACCESS);
    EXPECT_EQ(TARQEN_GetStreamStatus(0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "CTRL KD C0 B4 0000 0000 0004 < 01 00 00 00\n");
}

// The bulk-acquisition worker reads the block size on its own thread while a
// caller may set it; the thread sanitizer reports it if the field is not shared safely.
TEST_F(StreamControlsTest, ANewBlockSizeReachesAThreadThatReadsIt) {
    Open(AnalogBulkProduct);
    bool seen = false;
    std::thread worker([&] {
        // Bounds the wait, so a value that never arrives fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The comparison result goes into seen before the clock is read, so a match in the last
        // pass still counts. The main thread reads seen only after join, which is why a plain bool
        // is enough.
        while (!(seen = DeviceTable[0].StreamingBlockSize == 1024) && std::chrono::steady_clock::now() < deadline) {
        }
    });
    // 1000 is rounded up to 1024, the value the worker waits for. An ASSERT that failed here would
    // return with the thread still joinable, and its destructor would end the program.
    EXPECT_EQ(TARQEN_SetStreamingBlockSize(0, 1000), ERROR_SUCCESS);
    worker.join();
    EXPECT_TRUE(seen);
}

struct BlockSizeCase {
    uint16_t product;
    uint32_t blockSize;
    uint32_t result;
    uint32_t stored;  // StreamingBlockSize afterwards
};

class StreamingBlockSizeTest : public ControlsFixture, public ::testing::WithParamInterface<BlockSizeCase> {};

// Sizes go up to the next multiple: 513 bytes become 1024, and 257 words become 512. The limit
// 0x1F00000 applies to the size as given, so one more is refused. Rounding 0xFFFFFFFF first in 32
// bits would wrap: adding 511 leaves 510, which rounds down to 0. A refused size leaves the
// default in the slot.
TEST_P(StreamingBlockSizeTest, IsRoundedUpAndKeptWithoutARequest) {
    const BlockSizeCase& c = GetParam();
    Open(c.product);
    EXPECT_EQ(TARQEN_SetStreamingBlockSize(0, c.blockSize), c.result);
    EXPECT_EQ(DeviceTable[0].StreamingBlockSize, c.stored);
    EXPECT_EQ(Sent(), "");
}

// Tests are named by position, so inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingBlockSizeTest,
    ::testing::Values(
        // Bulk analog input: bytes, multiples of 512.
        BlockSizeCase{AnalogBulkProduct, 1, ERROR_SUCCESS, 512},
        BlockSizeCase{AnalogBulkProduct, 512, ERROR_SUCCESS, 512},
        BlockSizeCase{AnalogBulkProduct, 513, ERROR_SUCCESS, 1024},
        BlockSizeCase{AnalogBulkProduct, 0x1F00000, ERROR_SUCCESS, 0x1F00000},
        BlockSizeCase{AnalogBulkProduct, 0x1F00001, ERROR_INVALID_PARAMETER, DefaultStreamingBlockSize},
        BlockSizeCase{AnalogBulkProduct, 0xFFFFFFFF, ERROR_INVALID_PARAMETER, DefaultStreamingBlockSize},
        BlockSizeCase{AnalogBulkProduct, 0, ERROR_INVALID_PARAMETER, DefaultStreamingBlockSize},
        // Digital streaming: 16-bit words, multiples of 256.
        BlockSizeCase{DigitalStreamProduct, 1, ERROR_SUCCESS, 256},
        BlockSizeCase{DigitalStreamProduct, 256, ERROR_SUCCESS, 256},
        BlockSizeCase{DigitalStreamProduct, 257, ERROR_SUCCESS, 512},
        BlockSizeCase{DigitalStreamProduct, 0x1F00000, ERROR_SUCCESS, 0x1F00000},
        BlockSizeCase{DigitalStreamProduct, 0x1F00001, ERROR_INVALID_PARAMETER, DefaultStreamingBlockSize},
        BlockSizeCase{DigitalStreamProduct, 0, ERROR_INVALID_PARAMETER, DefaultStreamingBlockSize},
        // Neither kind of streaming: the capability answers first.
        BlockSizeCase{PlainProduct, 512, ERROR_BAD_TOKEN_TYPE, DefaultStreamingBlockSize},
        BlockSizeCase{PlainProduct, 0, ERROR_BAD_TOKEN_TYPE, DefaultStreamingBlockSize}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace tarqen::test
