/*
 * Vendor control reads and writes run against a simulated device in slot 0, and the tests compare
 * the error code, the size written back and the logged transfer. A test opens the device on one
 * binding, scripts a reply where it needs data or a failure, and then makes the call. The two
 * bindings differ in framing: the kernel driver gets a 38-byte block with the data behind it,
 * while WinUSB gets the setup packet and the plain buffer. Parameterized suites cover behaviour
 * shared by both paths, the driver's byte count, and how host errors become results and lost
 * devices.
 */
#include <gmock/gmock.h>

#include "core/TransferFixture.h"
#include "common/InaccessiblePage.h"

namespace tarqen::test {
namespace {

using ::testing::ElementsAre;
using usbsim::ControlReply;
using usbsim::HexBytes;

// All four bytes of value and index differ, so swapped fields or a wrong byte order show up in the
// log: the driver block must hold 34 12 78 56.
constexpr uint16_t TestValue = 0x1234;
constexpr uint16_t TestIndex = 0x5678;

class TransferTest : public TransferFixture {};

TEST_F(TransferTest, KernelDriverReadFramesTheRequestInTheDriverBlock) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    ReplyTo(*device, TestRequest, ControlReply::Ack({1, 2, 3, 4}));
    uint8_t data[4] = {};
    // The size goes in as the buffer's capacity and comes back as the number of bytes received.
    uint32_t size = sizeof data;
    ASSERT_EQ(GenericVendorRead(0, TestRequest, TestValue, TestIndex, &size, data), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_THAT(data, ElementsAre(1, 2, 3, 4));

    const auto entries = device->Log().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Text(), "CTRL KD C0 42 1234 5678 0004 < 01 02 03 04");
    EXPECT_EQ(entries[0].ioctl, DriverIoctlControl);
    // 38 bytes of driver block plus 4 of data; a read passes the same total for input and output.
    EXPECT_EQ(entries[0].inLength, 42u);
    EXPECT_EQ(entries[0].outLength, 42u);
    // The block opens with the 8-byte setup packet, its 16-bit fields in little-endian order. Its
    // last eight bytes are two 32-bit values: 0x26 = 38, equal to the size of the block, and the
    // data length 4.
    EXPECT_EQ(HexBytes(entries[0].driverBlock),
              "C0 42 34 12 78 56 04 00 2A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "26 00 00 00 04 00 00 00");
}

TEST_F(TransferTest, KernelDriverWriteSendsTheDataAfterTheBlock) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    uint8_t data[3] = {0x0A, 0x0B, 0x0C};
    ASSERT_EQ(GenericVendorWrite(0, TestRequest, TestValue, TestIndex, sizeof data, data), ERROR_SUCCESS);

    const auto entries = device->Log().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Text(), "CTRL KD 40 42 1234 5678 0003 > 0A 0B 0C");
    // 38 + 3 data bytes. The 2A at offset 8 of the block is the same as in the read, although the
    // total is now 41, so it does not follow the transfer length.
    EXPECT_EQ(entries[0].inLength, 41u);
    EXPECT_EQ(entries[0].outLength, 41u);
    EXPECT_EQ(HexBytes(entries[0].driverBlock),
              "40 42 34 12 78 56 03 00 2A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "26 00 00 00 03 00 00 00");
}

TEST_F(TransferTest, WinUSBSendsTheSetupPacketAndTheWholeBuffer) {
    auto device = OpenInSlot0(Binding::WinUSB);
    ReplyTo(*device, TestRequest, ControlReply::Ack({1, 2, 3, 4}));
    uint8_t in[4] = {};
    uint32_t size = sizeof in;
    ASSERT_EQ(GenericVendorRead(0, TestRequest, TestValue, TestIndex, &size, in), ERROR_SUCCESS);
    uint8_t out[3] = {0x0A, 0x0B, 0x0C};
    ASSERT_EQ(GenericVendorWrite(0, TestRequest, TestValue, TestIndex, sizeof out, out), ERROR_SUCCESS);

    EXPECT_EQ(size, 4u);
    EXPECT_THAT(in, ElementsAre(1, 2, 3, 4));
    const auto entries = device->Log().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Text(), "CTRL WU C0 42 1234 5678 0004 < 01 02 03 04");
    // On WinUSB the length is that of the data alone, 4 here against 42 for the same read through
    // the kernel driver.
    EXPECT_EQ(entries[0].inLength, 4u);
    EXPECT_EQ(entries[1].Text(), "CTRL WU 40 42 1234 5678 0003 > 0A 0B 0C");
    EXPECT_EQ(entries[1].inLength, 3u);
}

class BothPathsTest : public TransferFixture, public ::testing::WithParamInterface<Binding> {
protected:
    // The base set-up runs first because OpenInSlot0 belongs to the fixture. Each test of the
    // suite then starts with a device opened on the binding under test.
    void SetUp() override {
        TransferFixture::SetUp();
        device_ = OpenInSlot0(GetParam());
    }
    usbsim::SimDevice& Device() { return *device_; }
    // The log line of a transfer on this path, for the request of these tests.
    std::string Line(const std::string& rest) const {
        // The newline ends the entry as TakeLog prints it, so the lines of several transfers can
        // be joined with +.
        return std::string("CTRL ") + BindingName(GetParam()) + " " + rest + "\n";
    }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
};

// A null buffer is accepted when the size is 0, and the request still goes out to the device.
TEST_P(BothPathsTest, AReadOfNothingSendsLengthZero) {
    uint32_t size = 0;
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(TakeLog(Device()), Line("C0 42 0000 0000 0000"));
}

TEST_P(BothPathsTest, AShortReplyFillsOnlyWhatArrived) {
    ReplyTo(Device(), TestRequest, ControlReply::Ack({1, 2}));
    // The 0xEE filler shows which bytes were written: two arrive, so the last two must keep it.
    uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t size = sizeof data;
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, data), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_THAT(data, ElementsAre(1, 2, 0xEE, 0xEE));
}

TEST_P(BothPathsTest, ANilBufferFaultsOnlyWhenDataArrives) {
    uint32_t size = 4;
    ReplyTo(Device(), TestRequest, ControlReply::Ack({}));
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);

    // The call before stored 0 here, so the size is set again; otherwise the second read would ask
    // for nothing and could not fault.
    size = 4;
    ReplyTo(Device(), TestRequest, ControlReply::Ack({1, 2, 3}));
    // The null buffer is noticed only when the three received bytes are copied out. The request
    // has been sent by then, so the size reports 3 despite the error.
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, nullptr), ERROR_NOACCESS);
    EXPECT_EQ(size, 3u);  // the device completed the request
    EXPECT_EQ(TakeLog(Device()), Line("C0 42 0000 0000 0004") + Line("C0 42 0000 0000 0004 < 01 02 03"));
}

TEST_P(BothPathsTest, BadCallerMemoryGives998AndANilOne87AndSendsNothing) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    uint32_t size = 4;
    // Unlike a null buffer, an unreadable one is refused before sending, and the size keeps its
    // value.
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, page.Bytes()), ERROR_NOACCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, reinterpret_cast<uint32_t*>(page.Bytes()), nullptr),
              ERROR_NOACCESS);
    EXPECT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 4, page.Bytes()), ERROR_NOACCESS);
    // A write needs its data up front, so a null buffer with length 4 is a parameter error, where
    // a read with a null buffer goes ahead.
    EXPECT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 4, nullptr), ERROR_INVALID_PARAMETER);
    // The null size pointer decides the result even though the data pointer is bad too.
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, nullptr, page.Bytes()), ERROR_INVALID_PARAMETER);
    // One check at the end covers all five calls: none of them reached the device.
    EXPECT_EQ(TakeLog(Device()), "");
}

// The setup packet has a 16-bit length. 0x10000 would be cut to 0 there, so it is refused, while
// 0xFFFF, the largest value that fits, is sent as it is.
TEST_P(BothPathsTest, MoreThanALengthFieldHoldsIsRefused) {
    std::vector<uint8_t> data(0x10000);
    uint32_t size = 0x10000;
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, data.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(size, 0x10000u);
    EXPECT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 0x10000, data.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TakeLog(Device()), "");

    size = 0xFFFF;
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, data.data()), ERROR_SUCCESS);
    EXPECT_EQ(TakeLog(Device()), Line("C0 42 0000 0000 FFFF"));
}

TEST_P(BothPathsTest, AnIndexOutOfRangeSendsNothing) {
    uint32_t size = 0;
    EXPECT_EQ(GenericVendorRead(40, TestRequest, 0, 0, &size, nullptr), ERROR_INVALID_INDEX);
    EXPECT_EQ(GenericVendorWrite(40, TestRequest, 0, 0, 0, nullptr), ERROR_INVALID_INDEX);
    EXPECT_EQ(TakeLog(Device()), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, BothPathsTest, ::testing::Values(Binding::KernelDriver, Binding::WinUSB),
                         [](const auto& info) { return BindingName(info.param); });

// The driver's count includes its 38-byte block, so the size expected is the count less 38, held
// between 0 and the 4 bytes asked for.
struct ReportedCase {
    uint32_t reportedBytes;  // what the kernel driver says it returned for a 4-byte read
    uint32_t size;
};

class DriverReportTest : public TransferFixture, public ::testing::WithParamInterface<ReportedCase> {};

TEST_P(DriverReportTest, TheReportedCountIsCappedAndTheBlockNotCounted) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    ReplyTo(*device, TestRequest, ControlReply::Ack({1, 2, 3, 4}), GetParam().reportedBytes);
    uint8_t data[4] = {};
    uint32_t size = sizeof data;
    // An implausible count is not an error: the read succeeds and only the size is corrected.
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, data), ERROR_SUCCESS);
    EXPECT_EQ(size, GetParam().size);
}

// 20 is below the block size and must give 0, not wrap round to a huge unsigned number. 39 leaves
// 1 byte and 42 leaves 4; 100 would leave 62 and is capped at 4.
INSTANTIATE_TEST_SUITE_P(Counts, DriverReportTest,
                         ::testing::Values(ReportedCase{0, 0}, ReportedCase{20, 0}, ReportedCase{38, 0},
                                           ReportedCase{39, 1}, ReportedCase{42, 4}, ReportedCase{100, 4}));

struct FailureCase {
    Binding binding;
    bool write;
    uint32_t error;  // what the host stack reports (0: no error of its own)
    uint32_t result;
    // Whether the slot is marked lost after the call, which makes later transfers fail with
    // ERROR_DEVICE_REMOVED.
    bool lost;
};

class ControlFailureTest : public TransferFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ControlFailureTest, MapsTheErrorAndMarksLostDevices) {
    const FailureCase& c = GetParam();
    auto device = OpenInSlot0(c.binding);
    ReplyTo(*device, TestRequest, ControlReply::Fail(c.error));
    uint8_t data[2] = {0xEE, 0xEE};
    uint32_t size = sizeof data;
    // Set right before the transfer so no set-up call can overwrite it. The rows with error 0
    // expect ERROR_GEN_FAILURE; a result of ERROR_FILE_NOT_FOUND would mean this old value had
    // leaked through.
    SetLastError(ERROR_FILE_NOT_FOUND);  // stale, from an earlier call
    const uint32_t result = c.write ? GenericVendorWrite(0, TestRequest, 0, 0, size, data)
                                    : GenericVendorRead(0, TestRequest, 0, 0, &size, data);
    EXPECT_EQ(result, c.result);
    // A failed read must leave the caller's size alone; a write takes it by value.
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(Lost(0), c.lost);
    if (c.lost) {
        // This read fails because of the lost mark. On the kernel driver a read that reached the
        // device would pass on ERROR_DEVICE_NOT_CONNECTED instead.
        EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, data), ERROR_DEVICE_REMOVED);
    }
}

// Bindings repeat among the rows, so the index is added to keep the test names unique, as
// GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlFailureTest,
    ::testing::Values(
        // a kernel-driver control read passes the error on and never marks the device lost
        FailureCase{Binding::KernelDriver, false, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED, false},
        FailureCase{Binding::KernelDriver, false, 0, ERROR_GEN_FAILURE, false},
        FailureCase{Binding::WinUSB, false, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        FailureCase{Binding::WinUSB, false, 0, ERROR_GEN_FAILURE, false},
        FailureCase{Binding::KernelDriver, true, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        FailureCase{Binding::WinUSB, true, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        FailureCase{Binding::KernelDriver, true, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false},
        FailureCase{Binding::WinUSB, true, 0, ERROR_GEN_FAILURE, false}),
    [](const auto& info) { return std::string(BindingName(info.param.binding)) + std::to_string(info.index); });

TEST_F(TransferTest, AnUnpluggedDeviceIsLostOnAWriteButNotOnAKernelDriverRead) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    Unplug(device);
    uint32_t size = 0;
    // The read has to come before the write: it leaves the slot usable, whereas the write marks it
    // lost and would change the read's result.
    EXPECT_EQ(GenericVendorRead(0, TestRequest, 0, 0, &size, nullptr), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(Lost(0));
    EXPECT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 0, nullptr), ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(Lost(0));
}

}  // namespace
}  // namespace tarqen::test
