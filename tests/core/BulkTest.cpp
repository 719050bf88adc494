/*
 * Runs bulk reads and writes against a simulated device in slot 0, through the kernel driver and
 * through WinUSB. A test queues input or a fault on a pipe, makes the call, then compares the
 * result code, the byte count, the buffer and the device's transfer log. The parameterized cases
 * pair a host error with the code the caller gets and with whether the slot is marked lost
 * afterwards. The remaining tests cover a count larger than the buffer, a read that skips the
 * prologue, and a call on an empty slot.
 */
#include <gmock/gmock.h>

#include "core/TransferFixture.h"

namespace tarqen::test {
namespace {

using ::testing::ElementsAre;
using usbsim::BulkFault;
using usbsim::HexBytes;

class BulkTest : public TransferFixture {};

// Three queued bytes against an 8-byte buffer make a short read: it succeeds, reports 3 and leaves
// the last five bytes as they were.
TEST_F(BulkTest, KernelDriverNamesOnlyTheEndpointInTheBlock) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    device->QueueBulkIn(PipeEP6In, {1, 2, 3});
    uint8_t in[8] = {};
    uint32_t transferred = 0;
    // Only the low 8 bits of the pipe ID count.
    ASSERT_EQ(KVO_GenericBulkIn(0, 0x100 | PipeEP6In, in, sizeof in, &transferred), ERROR_SUCCESS);
    EXPECT_EQ(transferred, 3u);
    EXPECT_THAT(in, ElementsAre(1, 2, 3, 0, 0, 0, 0, 0));
    uint8_t out[2] = {0xAA, 0xBB};
    ASSERT_EQ(KVO_GenericBulkOut(0, PipeEP2Out, out, sizeof out, &transferred), ERROR_SUCCESS);
    EXPECT_EQ(transferred, 2u);

    const auto entries = device->Log().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Text(), "BULK-IN KD 86 len=8 < 01 02 03");
    EXPECT_EQ(entries[1].Text(), "BULK-OUT KD 02 len=2 > AA BB");
    // Byte 13 of the driver block carries the endpoint address and the rest is zero, so 13 + 1 +
    // 24 gives 38 bytes. The transfer length does not appear in the block; a change that fills
    // another field fails here.
    const std::string zeros13 = "00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    const std::string zeros24 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.ioctl, DriverIoctlBulk);
        EXPECT_EQ(entry.inLength, DriverTransferBlockSize);
    }
    EXPECT_EQ(HexBytes(entries[0].driverBlock), zeros13 + "86 " + zeros24);
    EXPECT_EQ(HexBytes(entries[1].driverBlock), zeros13 + "02 " + zeros24);
}

TEST_F(BulkTest, WinUSBReadsAndWritesThePipe) {
    auto device = OpenInSlot0(Binding::WinUSB);
    device->QueueBulkIn(PipeEP2In, {7});
    uint8_t in[4] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(KVO_GenericBulkIn(0, PipeEP2In, in, sizeof in, &transferred), ERROR_SUCCESS);
    EXPECT_EQ(transferred, 1u);
    uint8_t out[2] = {0xAA, 0xBB};
    ASSERT_EQ(KVO_GenericBulkOut(0, PipeEP2Out, out, sizeof out, &transferred), ERROR_SUCCESS);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(TakeLog(*device), "BULK-IN WU 82 len=4 < 07\nBULK-OUT WU 02 len=2 > AA BB\n");
}

TEST_F(BulkTest, DeviceBulkInReadsWithoutThePrologue) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    device->QueueBulkIn(PipeEP6In, {5, 6});
    uint8_t in[2] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(DeviceBulkIn(0, PipeEP6In, in, sizeof in, &transferred), ERROR_SUCCESS);
    EXPECT_THAT(in, ElementsAre(5, 6));
    EXPECT_EQ(TakeLog(*device), "BULK-IN KD 86 len=2 < 05 06\n");
}

TEST_F(BulkTest, AKernelDriverCountAboveTheSizeIsCapped) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    device->QueueBulkIn(PipeEP6In, {1, 2, 3, 4});
    // The driver claims 100 bytes for a 4-byte read. The caller must see 4, or it would trust
    // bytes beyond its own buffer.
    device->FailBulk(PipeEP6In, BulkFault{true, 0, 100});
    uint8_t in[4] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(KVO_GenericBulkIn(0, PipeEP6In, in, sizeof in, &transferred), ERROR_SUCCESS);
    EXPECT_EQ(transferred, 4u);
}

// One row: the call to make, the error injected into it, the code the caller must get, and whether
// the slot is lost afterwards.
struct BulkFailure {
    Binding binding;
    bool write;
    uint32_t error;  // what the host stack reports (0: no error of its own)
    uint32_t result;
    bool lost;
};

class BulkFailureTest : public TransferFixture, public ::testing::WithParamInterface<BulkFailure> {};

TEST_P(BulkFailureTest, MapsTheErrorAndMarksLostDevices) {
    const BulkFailure& c = GetParam();
    auto device = OpenInSlot0(c.binding);
    const uint8_t pipe = c.write ? PipeEP2Out : PipeEP6In;
    // With an error of 0 the failed transfer leaves the last error unset, so the result must be
    // ERROR_GEN_FAILURE and not the stale value planted below.
    device->FailBulk(pipe, BulkFault{false, c.error});
    uint8_t data[4] = {};
    uint32_t transferred = 0;
    SetLastError(ERROR_FILE_NOT_FOUND);  // stale, from an earlier call: never taken for a lost device
    const uint32_t result = c.write ? KVO_GenericBulkOut(0, pipe, data, sizeof data, &transferred)
                                    : KVO_GenericBulkIn(0, pipe, data, sizeof data, &transferred);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Lost(0), c.lost);
    if (c.lost) {
        // The lost state sticks. This is a read even in the write rows, where the pipe is an OUT
        // pipe, so the answer has to come from the slot's state and not from the transfer.
        EXPECT_EQ(KVO_GenericBulkIn(0, pipe, data, sizeof data, &transferred), ERROR_DEVICE_REMOVED);
    }
}

// Not connected means lost on either path, and so does an invalid handle on a WinUSB write. Other
// errors pass through, as access denied does. The index in the name keeps rows with the same
// binding distinct, for example KD0 and KD1, since test names must be unique within a suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, BulkFailureTest,
    ::testing::Values(
        BulkFailure{Binding::KernelDriver, false, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        BulkFailure{Binding::KernelDriver, true, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        BulkFailure{Binding::WinUSB, false, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        BulkFailure{Binding::WinUSB, true, ERROR_INVALID_HANDLE, ERROR_DEVICE_REMOVED, true},
        BulkFailure{Binding::WinUSB, false, 0, ERROR_GEN_FAILURE, false},
        BulkFailure{Binding::KernelDriver, false, 0, ERROR_GEN_FAILURE, false},
        BulkFailure{Binding::KernelDriver, true, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false}),
    [](const auto& info) { return std::string(BindingName(info.param.binding)) + std::to_string(info.index); });

// Nothing is attached here: slot 0 is a valid but empty index, while 32 is out of range, and each
// has its own code.
TEST_F(BulkTest, AnEmptySlotAnswersThePrologue) {
    uint8_t data[4] = {};
    uint32_t transferred = 0;
    EXPECT_EQ(KVO_GenericBulkIn(0, PipeEP6In, data, sizeof data, &transferred), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(KVO_GenericBulkOut(32, PipeEP2Out, data, sizeof data, &transferred), ERROR_INVALID_INDEX);
}

}  // namespace
}  // namespace tarqen::test
