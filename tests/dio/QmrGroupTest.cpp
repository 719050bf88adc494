// Debounce of the QMR group and strings of input readings.
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/InaccessiblePage.h"
#include "PortsFixture.h"

namespace {

constexpr uint16_t FourPortsWithDebounce = 0x8001;
constexpr uint16_t ThreePortsWithDebounce = 0x8005;
constexpr uint16_t FourPortsWithoutDebounce = 0x800C;
constexpr uint8_t DebounceRequest = 0x18;
// Fills the caller's buffers in advance; the readings and replies below do not contain it.
constexpr uint8_t Untouched = 0x77;
constexpr uint32_t OutOfRange = 40;

// Starts from a device with debounce. Tests that need another product use PortsTest directly and
// attach their own.
class QmrGroupTest : public PortsTest {
protected:
    void SetUp() override {
        PortsTest::SetUp();
        AttachPorts(FourPortsWithDebounce);
    }

    // Answers the next VR_DIORead requests with `readings`, one each, in order.
    void ScriptReadings(const std::vector<usbsim::ControlReply>& readings) {
        // Scripts are added last reading first, because the one added latest answers first. Each
        // serves a single request and then uncovers the one added before it.
        for (auto reading = readings.rbegin(); reading != readings.rend(); ++reading)
            Device().Answer(usbsim::RequestMatch::Request(VR_DIORead), *reading, 1);
    }
};

TEST_F(QmrGroupTest, DebounceSetSendsTheCount) {
    // This empty reply has no use limit, so it serves both calls below.
    ReplyTo(DebounceRequest, {});
    EXPECT_EQ(DIO_QMR_DebounceSet(Slot, 0x1234), ERROR_SUCCESS);
    EXPECT_EQ(DIO_QMR_DebounceSet(Slot, 0xFFFF), ERROR_SUCCESS);
    // The count fills all 16 bits of wValue. Setting and reading share request 0x18 and differ in
    // direction and in wIndex, 0100 against 0101.
    EXPECT_EQ(Sent(),
              "CTRL KD 40 18 1234 0100 0000\n"
              "CTRL KD 40 18 FFFF 0100 0000\n");
}

TEST_F(QmrGroupTest, DebounceReadAllAsksTwoBytesPerPort) {
    struct Case {
        const char* name;
        Bytes reply;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"full reply", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        // The count received is not checked: only what came is stored.
        {"short reply", {9, 8}, {9, 8, Untouched, Untouched, Untouched, Untouched, Untouched, Untouched}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply of the previous case has no use limit, so it is removed before the new one is
        // added.
        Device().ClearScripts();
        ReplyTo(DebounceRequest, c.reply);
        Bytes data(8, Untouched);
        EXPECT_EQ(DIO_QMR_DebounceReadAll(Slot, data.data()), ERROR_SUCCESS);
        EXPECT_EQ(data, c.data);
    }
    // The log is not cleared between the cases, so it holds both requests. Both ask for 8 bytes,
    // two for each of the four ports.
    EXPECT_EQ(Sent(),
              "CTRL KD C0 18 0000 0101 0008 < 01 02 03 04 05 06 07 08\n"
              "CTRL KD C0 18 0000 0101 0008 < 09 08\n");
}

TEST_F(QmrGroupTest, DebounceFailuresGiveTheirCodes) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    Bytes data(8, Untouched);
    // The bad buffer is refused before a request is logged, and this must be checked before the
    // failing requests below add to the log.
    EXPECT_EQ(DIO_QMR_DebounceReadAll(Slot, page.Bytes()), ERROR_NOACCESS);
    EXPECT_EQ(Sent(), "");
    FailRequest(DebounceRequest);
    EXPECT_EQ(DIO_QMR_DebounceSet(Slot, 5), DeviceNotReady);
    EXPECT_EQ(DIO_QMR_DebounceReadAll(Slot, data.data()), DeviceNotReady);
    // Neither failed call may leave anything in the buffer.
    EXPECT_EQ(data, Bytes(8, Untouched));
}

TEST_F(PortsTest, DebounceNeedsPortsWithDebounce) {
    struct Case {
        uint16_t productId;
        uint32_t expected;
        const char* sent;
    };
    // Three ports at two bytes each make the read length 6. Without debounce, or without any
    // ports, both calls give ERROR_BAD_TOKEN_TYPE and send nothing.
    const std::vector<Case> cases = {
        {ThreePortsWithDebounce, ERROR_SUCCESS,
         "CTRL KD 40 18 0007 0100 0000\nCTRL KD C0 18 0000 0101 0006 < 00 00 00 00 00 00\n"},
        {FourPortsWithoutDebounce, ERROR_BAD_TOKEN_TYPE, ""},
        {NoPorts, ERROR_BAD_TOKEN_TYPE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productId);
        // The fixture is rebuilt by hand so that each product starts with a fresh device and log.
        // TearDown comes first because the framework has already run SetUp once, and it will run
        // the TearDown that matches the last SetUp here.
        TearDown();
        SetUp();
        AttachPorts(c.productId);
        ReplyTo(DebounceRequest, Bytes(6, 0));
        Bytes data(8, Untouched);
        EXPECT_EQ(DIO_QMR_DebounceSet(Slot, 7), c.expected);
        EXPECT_EQ(DIO_QMR_DebounceReadAll(Slot, data.data()), c.expected);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(QmrGroupTest, ReadAllStringCountsEveryFullReading) {
    struct Case {
        const char* name;
        // The size passed in, in bytes; the size expected back is in stored.
        uint32_t room;
        // Also gives the number of requests expected, as each reading answers one.
        std::vector<usbsim::ControlReply> readings;
        uint32_t expected;
        uint32_t stored;
        Bytes data;
    };
    using usbsim::ControlReply;
    const Bytes first = {0x11, 0x12, 0x13, 0x14}, second = {0x21, 0x22, 0x23, 0x24}, third = {0x31, 0x32, 0x33, 0x34};
    const Bytes none(4, Untouched);
    // Joins the parts into the expected 16 bytes, with blocks of untouched bytes for readings that
    // never came.
    const auto join = [](std::vector<Bytes> parts) {
        Bytes all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // A reading takes 4 bytes, one for each port, and is requested only while a whole one still
    // fits. 13 bytes hold three readings, 12 are counted and the last byte is left alone. 3 bytes
    // hold none, so nothing is requested and the call succeeds with size 0. When the second
    // reading fails, its code is returned and the first reading still counts.
    const std::vector<Case> cases = {
        {"three fit in 13", 13, {ControlReply::Ack(first), ControlReply::Ack(second), ControlReply::Ack(third)},
         ERROR_SUCCESS, 12, join({first, second, third, none})},
        {"none fits in 3", 3, {}, ERROR_SUCCESS, 0, join({none, none, none, none})},
        {"second fails", 16, {ControlReply::Ack(first), ControlReply::Fail(DeviceNotReady)}, DeviceNotReady, 4,
         join({first, none, none, none})},
        // A short reading ends the string; its bytes are there but not counted.
        {"second short", 16, {ControlReply::Ack(first), ControlReply::Ack({0x21, 0x22})}, ERROR_SUCCESS, 4,
         join({first, {0x21, 0x22, Untouched, Untouched}, none, none})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts and log are both emptied, so that the replies and the request count belong to
        // this case alone.
        Device().ClearScripts();
        Device().Log().Clear();
        ScriptReadings(c.readings);
        Bytes data(16, Untouched);
        uint32_t size = c.room;
        EXPECT_EQ(DIO_QMR_ReadAllString(Slot, data.data(), &size), c.expected);
        EXPECT_EQ(size, c.stored);
        EXPECT_EQ(data, c.data);
        // The log has one line for each request, so the line breaks count the requests. This shows
        // that reading stops at the end of the room and after a failed or short reading.
        const std::string sent = Sent();
        EXPECT_EQ(static_cast<size_t>(std::count(sent.begin(), sent.end(), '\n')), c.readings.size());
    }
}

// The size must not keep the 8 passed in, or a caller who skips the result code would take the
// untouched buffer for data.
TEST_F(QmrGroupTest, ReadAllStringStoresZeroWhenItCannotRead) {
    struct Case {
        const char* name;
        uint32_t deviceIndex;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"index out of range", OutOfRange, ERROR_INVALID_INDEX},
        {"empty slot", Slot + 1, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(8, Untouched);
        uint32_t size = 8;
        EXPECT_EQ(DIO_QMR_ReadAllString(c.deviceIndex, data.data(), &size), c.expected);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(data, Bytes(8, Untouched));
    }
}

// The device exists here but has no ports, and the size is set to 0 in this case too.
TEST_F(PortsTest, ReadAllStringOnDeviceWithoutPortsGives1349) {
    AttachPorts(NoPorts);
    uint32_t size = 8;
    Bytes data(8, Untouched);
    EXPECT_EQ(DIO_QMR_ReadAllString(Slot, data.data(), &size), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Sent(), "");
}

// Two pages, the second inaccessible: a caller buffer that ends too early.
class BufferEndingAtBadPage {
public:
    BufferEndingAtBadPage()
        : base_(static_cast<uint8_t*>(
              mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
        // Protecting the second page makes the first byte past the good ones fault. It is skipped
        // when the mapping failed, since base_ is then no usable address.
        if (Mapped()) mprotect(base_ + Page, Page, PROT_NONE);
    }
    ~BufferEndingAtBadPage() {
        if (Mapped()) munmap(base_, 2 * Page);
    }
    // The object owns the mapping, and a copy would unmap it a second time.
    BufferEndingAtBadPage(const BufferEndingAtBadPage&) = delete;
    BufferEndingAtBadPage& operator=(const BufferEndingAtBadPage&) = delete;

    // mmap reports failure with MAP_FAILED and not with null. Check this before using Last().
    bool Mapped() const { return base_ != MAP_FAILED; }
    // `size` good bytes, right before the bad page.
    uint8_t* Last(size_t size) const { return base_ + Page - size; }

private:
    // mprotect needs an address on a page boundary, so this has to be a multiple of the system's
    // page size.
    static constexpr size_t Page = 4096;
    uint8_t* base_;
};

// The size claims room for three readings but the buffer ends after one. The first is stored and
// counted, and the second faults, which gives ERROR_NOACCESS with size 4. The log keeps just the
// first request.
TEST_F(QmrGroupTest, ReadAllStringFaultInTheBufferGives998WithTheFullReadingsCounted) {
    // A nonzero input on port 0 shows that the stored reading really came from the device.
    Ports().SetInput(0, 0xA5);
    BufferEndingAtBadPage buffer;
    ASSERT_TRUE(buffer.Mapped());
    uint32_t size = 12;
    EXPECT_EQ(DIO_QMR_ReadAllString(Slot, buffer.Last(4), &size), ERROR_NOACCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer.Last(4)[0], 0xA5);
    EXPECT_EQ(Sent(), "CTRL KD C0 11 0000 0000 0004 < A5 00 00 00\n");
}

// The size pointer is used before the first reading, so a bad one means no request at all. It
// gives ERROR_INTERNAL_ERROR, where a fault in the data buffer gives ERROR_NOACCESS.
TEST_F(QmrGroupTest, ReadAllStringBadSizePointerGives1359AndReadsNothing) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    Bytes data(8, Untouched);
    EXPECT_EQ(DIO_QMR_ReadAllString(Slot, data.data(), reinterpret_cast<uint32_t*>(page.Bytes())),
              ERROR_INTERNAL_ERROR);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
