// Digital streaming: the open state on the library's side, the clock block,
// and frames cut into pieces of StreamingBlockSize points.
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <TARQEN.h>

#include <usbsim/models/DigitalStream.h>
#include "common/DeviceFixture.h"
#include "common/InaccessiblePage.h"
#include "core/CoreExports.h"
#include "core/DeviceTable.h"
#include "support/ExportGuard.h"

namespace {

using tarqen::test::Binding;
using tarqen::test::DeviceNotReady;
using tarqen::test::Slot;
using usbsim::Bytes;
using Direction = usbsim::DigitalStreamModel::Direction;

constexpr uint16_t StreamingProduct = 0x800C;
constexpr uint16_t PortsOnlyProduct = 0x8002;
// A nonzero start value tells a count that the library set to 0 from one it never wrote.
constexpr uint32_t Untouched = 0xDEADBEEF;
constexpr uint8_t EP6In = 0x86;
constexpr uint8_t EP2Out = 0x02;

// Frame bytes 00 01 02 ... of `points` points.
Bytes Frame(uint32_t points) {
    // A point takes two bytes; widening before the multiplication keeps the product out of 32
    // bits. The byte pattern wraps after FF, so long frames repeat every 256 bytes.
    Bytes bytes(2 * size_t{points});
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// One device in slot 0, initialized, with an empty transfer log.
class StreamingDeviceTest : public tarqen::test::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        EnsureLibraryStarted();  // binds WinUSB; the scan it runs finds the empty bus
    }
    // Opening the device here and then clearing the log keeps the setup transfers out of what the
    // tests compare. A failed assertion leaves only this helper, not the calling test.
    void Attach(uint16_t productId, Binding binding = Binding::KernelDriver) {
        device_ = AttachAndScan(productId, binding);
        ASSERT_EQ(EnsureDeviceOpen(Slot), ERROR_SUCCESS);
        device_->Log().Clear();
    }

    usbsim::SimDevice& Device() { return *device_; }
    // Needs an attached device that has the stream model, since the result of GetModel is
    // dereferenced unchecked. The tests call it only with StreamingProduct in the slot.
    usbsim::DigitalStreamModel& Stream() { return *device_->GetModel<usbsim::DigitalStreamModel>(); }
    // Taking the log also empties it, so loops can compare one case at a time without clearing in
    // between.
    std::string Sent() { return TakeLog(*device_); }

    // The data length of every bulk transfer tried so far, failed ones included.
    std::vector<size_t> BulkLengths() {
        // Reads the log without emptying it, unlike Sent, so pieces pile up until the log is
        // cleared or taken.
        std::vector<size_t> lengths;
        for (const auto& entry : device_->Log().Entries())
            if (entry.kind != usbsim::LoggedTransfer::Kind::Control) lengths.push_back(entry.data.size());
        return lengths;
    }

    void FailRequest(uint8_t request, int times = -1) {
        device_->Answer(usbsim::RequestMatch::Request(request), usbsim::ControlReply::Fail(DeviceNotReady), times);
    }

    // Opens a stream and forgets the request.
    void OpenStream(uint32_t bIsRead) {
        ASSERT_EQ(DIO_StreamOpen(Slot, bIsRead), ERROR_SUCCESS);
        device_->Log().Clear();
    }

    // Writes the library's own table entry for the slot. The size is in points, so 4 means pieces
    // of 8 bytes, and it has to be set after the device is attached.
    static void SetBlockPoints(uint32_t points) { DeviceTable[Slot].StreamingBlockSize = points; }
    void UnplugDevice() { Unplug(device_); }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
};

// For tests that want the streaming device over the kernel driver. Tests that choose another
// product or binding use the base fixture and call Attach themselves.
class StreamingTest : public StreamingDeviceTest {
protected:
    void SetUp() override {
        StreamingDeviceTest::SetUp();
        Attach(StreamingProduct);
    }
};

TEST_F(StreamingDeviceTest, OperationsNeedTheCapabilityAndAValidIndex) {
    double a = 1000, b = 1000;
    uint32_t moved = Untouched;
    Bytes data(2);
    struct Case {
        const char* name;
        std::function<uint32_t(uint32_t)> call;
    };
    const std::vector<Case> cases = {
        {"open", [&](uint32_t index) { return DIO_StreamOpen(index, 1); }},
        {"clocks", [&](uint32_t index) { return DIO_StreamSetClocks(index, &a, &b); }},
        {"close", [&](uint32_t index) { return DIO_StreamClose(index); }},
        {"frame", [&](uint32_t index) { return DIO_StreamFrame(index, 1, data.data(), &moved); }},
    };
    // This device is valid and open but cannot stream, so the three calls below separate a missing
    // capability, an index out of range and an empty slot.
    Attach(PortsOnlyProduct);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(Slot), ERROR_BAD_TOKEN_TYPE);
        EXPECT_EQ(c.call(40), ERROR_INVALID_INDEX);
        EXPECT_EQ(c.call(Slot + 1), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(Sent(), "");
    // The frame call sets its count to 0 even when it is refused, whereas the refused clock call
    // leaves the frequencies as they were.
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(a, 1000);
}

TEST_F(StreamingTest, OpenSendsTheStartOfItsDirection) {
    struct Case {
        uint32_t bIsRead;
        const char* sent;
        Direction direction;
    };
    // 0x100 has a zero low byte, so narrowing the argument to 8 bits would turn this read into a
    // write and send BB instead of BC.
    const std::vector<Case> cases = {
        {1, "CTRL KD 40 BC 0000 0000 0000\n", Direction::DeviceToHost},
        {0x100, "CTRL KD 40 BC 0000 0000 0000\n", Direction::DeviceToHost},  // every bit counts
        {0, "CTRL KD 40 BB 0000 0000 0000\n", Direction::HostToDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bIsRead);
        EXPECT_EQ(DIO_StreamOpen(Slot, c.bIsRead), ERROR_SUCCESS);
        // Asking for the opposite direction shows that a slot holds one stream in total, not one
        // for each direction.
        EXPECT_EQ(DIO_StreamOpen(Slot, c.bIsRead ? 0 : 1), ERROR_TOO_MANY_OPEN_FILES);
        EXPECT_EQ(DIO_StreamClose(Slot), ERROR_SUCCESS);
        // The log covers the open, the refused second open and the close, yet holds one line: only
        // the first of them sends a request.
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Stream().StreamDirection(), c.direction);
    }
}

TEST_F(StreamingTest, ClosedStreamAnswersTwoToCloseAndFrame) {
    uint32_t moved = Untouched;
    Bytes data(2);
    EXPECT_EQ(DIO_StreamClose(Slot), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DIO_StreamFrame(Slot, 1, data.data(), &moved), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(moved, 0u);
    // The helper has dropped the start request from the log, so the empty log at the end speaks
    // for the closes and the refused frame alone.
    OpenStream(0);
    EXPECT_EQ(DIO_StreamClose(Slot), ERROR_SUCCESS);
    EXPECT_EQ(DIO_StreamClose(Slot), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Sent(), "");  // closing sends nothing
}

TEST_F(StreamingTest, FailedOpenLeavesTheStreamOpenUntilClosed) {
    // The failure is limited to one request, so that the open after the close can succeed.
    FailRequest(0xBB, 1);
    EXPECT_EQ(DIO_StreamOpen(Slot, 0), DeviceNotReady);
    // The library counts the stream as open although the start request failed. Frames therefore
    // still move, and a caller has to close before trying to open again.
    EXPECT_EQ(DIO_StreamOpen(Slot, 0), ERROR_TOO_MANY_OPEN_FILES);
    uint32_t moved = Untouched;
    Bytes frame = Frame(2);
    EXPECT_EQ(DIO_StreamFrame(Slot, 2, frame.data(), &moved), ERROR_SUCCESS);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(DIO_StreamClose(Slot), ERROR_SUCCESS);
    EXPECT_EQ(DIO_StreamOpen(Slot, 0), ERROR_SUCCESS);
    // Two BB lines for three opens: the one refused in the middle never reached the device.
    EXPECT_EQ(Sent(),
              "CTRL KD 40 BB 0000 0000 0000 FAIL 21\n"
              "BULK-OUT KD 02 len=4 > 00 01 02 03\n"
              "CTRL KD 40 BB 0000 0000 0000\n");
}

TEST_F(StreamingTest, SetClocksSendsFlagsThenClockBThenClockA) {
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double aIn, bIn;
        const char* sent;
        double aOut, bOut;  // the frequencies the words produce
    };
    // The first byte carries 02 when clock A is 0 Hz, 01 when B is, and 03 for both. Clock B's
    // word comes next, then A's: 1,000,000 and 2000 send 0F 60 for B before 9E FC for A.
    // Out-of-range requests are clamped, so 500 Hz comes back as 1039. A word of 00 00 reads back
    // as 0 with its flag set but as 1039 without it, as the NaN case shows.
    const std::vector<Case> cases = {
        {0, 10'000, "CTRL KD 40 BD 0000 0000 0005 > 02 35 68 00 00\n", 0, 10001.7485},
        {10'000, 0, "CTRL KD 40 BD 0000 0000 0005 > 01 00 00 35 68\n", 10001.7485, 0},
        {0, 0, "CTRL KD 40 BD 0000 0000 0005 > 03 00 00 00 00\n", 0, 0},
        {1'000'000, 2000, "CTRL KD 40 BD 0000 0000 0005 > 00 0F 60 9E FC\n", 1000432.0147, 1999.8797},
        {50'000'000, 500, "CTRL KD 40 BD 0000 0000 0005 > 00 00 00 F4 C4\n", 40003505.2760, 1039},
        {NaN, 1039, "CTRL KD 40 BD 0000 0000 0005 > 00 00 00 00 00\n", 1039, 1039},  // NaN is not 0 Hz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // The call overwrites both frequencies with the ones really produced, so each case works
        // on copies.
        double a = c.aIn, b = c.bIn;
        EXPECT_EQ(DIO_StreamSetClocks(Slot, &a, &b), ERROR_SUCCESS);
        EXPECT_EQ(Sent(), c.sent);
        // Half a unit of the fourth decimal, the precision to which the expected values are
        // written.
        EXPECT_NEAR(a, c.aOut, 0.00005);
        EXPECT_NEAR(b, c.bOut, 0.00005);
    }
    // The model keeps the bytes of the last request, here those of the NaN case.
    EXPECT_EQ(Stream().Clocks(), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(StreamingTest, SetClocksPassesTheRequestResultAndRefusesMissingPointers) {
    double a = 2000, b = 2000;
    // Either pointer missing is enough for a refusal, and it comes before anything is sent or the
    // other frequency is changed.
    EXPECT_EQ(DIO_StreamSetClocks(Slot, nullptr, &b), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DIO_StreamSetClocks(Slot, &a, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(a, 2000);
    FailRequest(0xBD);
    EXPECT_EQ(DIO_StreamSetClocks(Slot, &a, &b), DeviceNotReady);
    // 2000 Hz gives the word 0F 60 for both clocks. The request did go out, and its failure code
    // is handed to the caller unchanged.
    EXPECT_EQ(Sent(), "CTRL KD 40 BD 0000 0000 0005 > 00 0F 60 0F 60 FAIL 21\n");
}

TEST_F(StreamingTest, WrittenFrameGoesInPiecesOfTheBlockSize) {
    struct Case {
        uint32_t points;
        std::vector<size_t> pieces;
    };
    // With 4 points to a block, 9 points are 18 bytes and go as 8, 8 and 2. Exact multiples such
    // as 4 and 12 must not be followed by an empty piece.
    const std::vector<Case> cases = {
        {1, {2}}, {4, {8}}, {5, {8, 2}}, {9, {8, 8, 2}}, {12, {8, 8, 8}},
    };
    SetBlockPoints(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        OpenStream(0);
        // The model keeps collecting across the cases, so only the bytes after this earlier length
        // belong to the current frame.
        const Bytes before = Stream().Received();
        const Bytes frame = Frame(c.points);
        // The call takes a writable buffer; the separate copy leaves the reference frame out of
        // its reach.
        Bytes sent = frame;
        uint32_t moved = Untouched;
        EXPECT_EQ(DIO_StreamFrame(Slot, c.points, sent.data(), &moved), ERROR_SUCCESS);
        EXPECT_EQ(moved, frame.size());
        EXPECT_EQ(BulkLengths(), c.pieces);
        const Bytes after = Stream().Received();
        EXPECT_EQ(Bytes(after.begin() + static_cast<ptrdiff_t>(before.size()), after.end()), frame);
        // Without the close, the next case's open would be refused with ERROR_TOO_MANY_OPEN_FILES.
        ASSERT_EQ(DIO_StreamClose(Slot), ERROR_SUCCESS);
    }
}

TEST_F(StreamingTest, DefaultBlockSizeMovesFramesInPiecesOf63488Bytes) {
    EXPECT_EQ(DeviceTable[Slot].StreamingBlockSize, DefaultStreamingBlockSize);
    OpenStream(0);
    // 63,498 points are 126,996 bytes: two full pieces of 63,488 and a remainder of 20. The
    // default block is thus 31,744 points.
    Bytes frame = Frame(63'498);
    uint32_t moved = Untouched;
    EXPECT_EQ(DIO_StreamFrame(Slot, 63'498, frame.data(), &moved), ERROR_SUCCESS);
    EXPECT_EQ(moved, 126'996u);
    EXPECT_EQ(BulkLengths(), (std::vector<size_t>{63'488, 63'488, 20}));
    EXPECT_EQ(Stream().Received(), Frame(63'498));
}

TEST_F(StreamingTest, ReadFrameLandsInTheCallersBuffer) {
    // Blocks of 2 points split the 6 bytes into reads of 4 and 2, and the second has to land right
    // behind the first in the buffer.
    SetBlockPoints(2);
    OpenStream(1);
    Device().QueueBulkIn(EP6In, Frame(3));
    Bytes data(6, 0xEE);
    uint32_t moved = Untouched;
    EXPECT_EQ(DIO_StreamFrame(Slot, 3, data.data(), &moved), ERROR_SUCCESS);
    EXPECT_EQ(moved, 6u);
    EXPECT_EQ(data, Frame(3));
    EXPECT_EQ(Sent(),
              "BULK-IN KD 86 len=4 < 00 01 02 03\n"
              "BULK-IN KD 86 len=2 < 04 05\n");
}

TEST_F(StreamingDeviceTest, ReadFrameOverWinUSB) {
    // The slot is filled here because StreamingTest would already have attached a kernel-driver
    // device.
    Attach(StreamingProduct, Binding::WinUSB);
    OpenStream(1);
    Device().QueueBulkIn(EP6In, {0x5A, 0xA5});
    Bytes data(2);
    uint32_t moved = Untouched;
    EXPECT_EQ(DIO_StreamFrame(Slot, 1, data.data(), &moved), ERROR_SUCCESS);
    EXPECT_EQ(moved, 2u);
    EXPECT_EQ(data, (Bytes{0x5A, 0xA5}));
    EXPECT_EQ(Sent(), "BULK-IN WU 86 len=2 < 5A A5\n");
}

// A full piece that moves less than asked ends the frame with 38 and counts
// what it moved; the last piece counts only when it succeeds.
TEST_F(StreamingTest, ShortOrFailedPiecesEndTheFrame) {
    struct Case {
        const char* name;
        std::vector<usbsim::BulkFault> faults;  // on pipe 0x02, in order
        uint32_t points;
        uint32_t expected;
        uint32_t moved;
        std::vector<size_t> pieces;
    };
    // This entry lets a piece succeed at its full length, to reach the fault on the piece after
    // it.
    const usbsim::BulkFault asked{true};
    // Nine points are 18 bytes, so both 8-byte pieces are full ones: 8 + 7 = 15 ends the frame and
    // the last 2 bytes are never tried. Five points are 10 bytes, where the second piece is the
    // last: its failure returns the device's code with 8 counted, and a short one still succeeds
    // with 8 + 1 = 9. A failed full piece gives 38, not the device's code.
    const std::vector<Case> cases = {
        {"short full piece", {{true, 0, 3}}, 9, ERROR_HANDLE_EOF, 3, {8}},
        {"short second full piece", {asked, {true, 0, 7}}, 9, ERROR_HANDLE_EOF, 15, {8, 8}},
        {"failed full piece", {{false, DeviceNotReady}}, 9, ERROR_HANDLE_EOF, 0, {8}},
        {"failed last piece", {asked, {false, DeviceNotReady}}, 5, DeviceNotReady, 8, {8, 2}},
        {"short last piece", {asked, {true, 0, 1}}, 5, ERROR_SUCCESS, 9, {8, 2}},
    };
    SetBlockPoints(4);
    // One open serves all cases: a frame that ends early leaves the stream open for the next.
    OpenStream(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device().Log().Clear();
        // Each case lists as many faults as it has pieces, so none is left queued for the case
        // after it.
        for (const auto& fault : c.faults) Device().FailBulk(EP2Out, fault);
        Bytes frame = Frame(c.points);
        uint32_t moved = Untouched;
        EXPECT_EQ(DIO_StreamFrame(Slot, c.points, frame.data(), &moved), c.expected);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(BulkLengths(), c.pieces);
    }
}

TEST_F(StreamingTest, ShortReadOfAFullPieceEndsTheFrame) {
    SetBlockPoints(4);
    OpenStream(1);
    // Five bytes answer a read of 8, so the frame stops there and the remaining 13 of its 18 bytes
    // are never asked for.
    Device().QueueBulkIn(EP6In, {1, 2, 3, 4, 5});
    Bytes data(18, 0xEE);
    uint32_t moved = Untouched;
    EXPECT_EQ(DIO_StreamFrame(Slot, 9, data.data(), &moved), ERROR_HANDLE_EOF);
    EXPECT_EQ(moved, 5u);
    EXPECT_EQ(Sent(), "BULK-IN KD 86 len=8 < 01 02 03 04 05\n");
}

TEST_F(StreamingTest, UnpluggedDeviceIsLost) {
    OpenStream(0);
    UnplugDevice();
    Bytes frame = Frame(1);
    uint32_t moved = Untouched;
    EXPECT_EQ(DIO_StreamFrame(Slot, 1, frame.data(), &moved), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(moved, 0u);
    // Closing sends nothing, yet it reports the removal instead of success once the device is
    // gone.
    EXPECT_EQ(DIO_StreamClose(Slot), ERROR_DEVICE_REMOVED);
}

// The stream state goes with the slot: the next device in a slot whose device
// was lost or closed opens its stream at once.
TEST_F(StreamingDeviceTest, TheNextDeviceInTheSlotOpensItsStream) {
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "lost" : "closed");
        SetUp();
        Attach(StreamingProduct);
        OpenStream(0);
        // Both branches empty the slot with the stream still open; neither calls DIO_StreamClose,
        // so only the slot's own cleanup can reset the state.
        if (lost) {
            UnplugDevice();
            Bytes frame = Frame(1);
            uint32_t moved = 0;
            // This frame makes the library run into the removal before the devices are cleared.
            ASSERT_EQ(DIO_StreamFrame(Slot, 1, frame.data(), &moved), ERROR_DEVICE_REMOVED);
            ASSERT_EQ(ClearDevices(), ERROR_SUCCESS);
        } else {
            ASSERT_EQ(TARQEN_CloseDevice(Slot), ERROR_SUCCESS);
        }
        Attach(StreamingProduct);
        // A stream state left over from the previous device would make this open return
        // ERROR_TOO_MANY_OPEN_FILES.
        EXPECT_EQ(DIO_StreamOpen(Slot, 0), ERROR_SUCCESS);
        EXPECT_EQ(DIO_StreamClose(Slot), ERROR_SUCCESS);
        TearDown();
    }
}

TEST_F(StreamingTest, FrameRefusesZeroPointsAndABadCountPointer) {
    OpenStream(0);
    Bytes frame = Frame(1);
    uint32_t moved = Untouched;
    EXPECT_EQ(DIO_StreamFrame(Slot, 0, frame.data(), &moved), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(moved, 0u);
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // An unwritable count pointer gives ERROR_INTERNAL_ERROR while a null one gives
    // ERROR_INVALID_PARAMETER. Both are caught before any data moves, as the empty log shows.
    EXPECT_EQ(DIO_StreamFrame(Slot, 1, frame.data(), reinterpret_cast<uint32_t*>(page.Bytes())),
              ERROR_INTERNAL_ERROR);
    EXPECT_EQ(DIO_StreamFrame(Slot, 1, frame.data(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
