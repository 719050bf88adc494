#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <latch>

#include "common/HangLimit.h"
#include "core/SlotAccess.h"
#include "core/TransferFixture.h"
#include "core/WinUSB.h"

namespace tarqen::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using usbsim::ControlReply;

struct BulkRead {
    uint32_t result = 0;
    uint32_t transferred = 0;
    uint8_t data[4] = {};
};

// A bulk read on pipe 0x86 of slot 0 on its own thread; it blocks until the device sends data.
std::future<BulkRead> StartBulkRead() {
    return std::async(std::launch::async, [] {
        BulkRead read;
        read.result = KVO_GenericBulkIn(0, PipeEP6In, read.data, sizeof read.data, &read.transferred);
        return read;
    });
}

// Gives the read a head start and checks it has not ended: with no data queued
// it cannot. Should it not have begun yet, a test checks less but never fails wrongly.
bool StillBlocked(std::future<BulkRead>& read) { return read.wait_for(50ms) == std::future_status::timeout; }

class SlotConcurrencyTest : public TransferFixture, public ::testing::WithParamInterface<Binding> {};

TEST_P(SlotConcurrencyTest, AControlRequestGoesThroughWhileABulkReadBlocks) {
    auto device = OpenInSlot0(GetParam());
    ReplyTo(*device, TestRequest, ControlReply::Ack({9}));
    auto read = StartBulkRead();
    ASSERT_TRUE(StillBlocked(read));

    auto control = std::async(std::launch::async, [] {
        uint8_t reply = 0;
        uint32_t size = 1;
        return GenericVendorRead(0, TestRequest, 0, 0, &size, &reply) == ERROR_SUCCESS ? reply : 0;
    });
    const bool controlDone = control.wait_for(HangLimit) == std::future_status::ready;
    device->QueueBulkIn(PipeEP6In, {1, 2});
    ASSERT_TRUE(controlDone) << "the control request waited for the bulk read";
    EXPECT_EQ(control.get(), 9);
    ASSERT_EQ(read.wait_for(HangLimit), std::future_status::ready);
    const BulkRead done = read.get();
    EXPECT_EQ(done.result, ERROR_SUCCESS);
    EXPECT_THAT(done.data, ElementsAre(1, 2, 0, 0));
}

TEST_P(SlotConcurrencyTest, ALostDeviceCloseLeavesAHandleInUseOpenTillItsLeaseEnds) {
    auto device = OpenInSlot0(GetParam());
    {
        SlotLease inUse(0);  // as a transfer holds it
        ASSERT_TRUE(inUse);

        // A write on another thread finds the device gone and closes it.
        ReplyTo(*device, TestRequest, ControlReply::Fail(ERROR_DEVICE_NOT_CONNECTED));
        auto write = std::async(std::launch::async, [] { return GenericVendorWrite(0, TestRequest, 0, 0, 0, nullptr); });
        ASSERT_EQ(write.wait_for(HangLimit), std::future_status::ready);
        ASSERT_EQ(write.get(), ERROR_DEVICE_REMOVED);
        EXPECT_TRUE(Lost(0));

        // The handle in use is still open, but the library starts no transfer
        // on the handles of a device that left its slot.
        const auto handle = inUse.Handles().Handle;
        uint8_t descriptor[18] = {};
        ULONG transferred = 0;
        uint32_t size = sizeof descriptor;
        if (GetParam() == Binding::KernelDriver)
            EXPECT_EQ(DriverControlIn(inUse, 0, 0x06, 0x0100, 0, &size, descriptor), ERROR_OPERATION_ABORTED);
        else
            EXPECT_TRUE(WinUSB.GetDescriptor(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle), 1, 0, 0x0409,
                                             descriptor, sizeof descriptor, &transferred));
        EXPECT_EQ(device->AcquireOpen(true), ERROR_ACCESS_DENIED);
    }
    // The end of the lease closed it.
    EXPECT_EQ(device->AcquireOpen(true), ERROR_SUCCESS);
    device->ReleaseOpen(true);
}

TEST_P(SlotConcurrencyTest, UnpluggingEndsABlockedRead) {
    auto device = OpenInSlot0(GetParam());
    auto read = StartBulkRead();
    ASSERT_TRUE(StillBlocked(read));
    Unplug(device);
    ASSERT_EQ(read.wait_for(HangLimit), std::future_status::ready);
    EXPECT_EQ(read.get().result, ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(Lost(0));
}

TEST_P(SlotConcurrencyTest, TwoThreadsNeverInitializeOneSlotAtOnce) {
    auto device = AttachAndScan(0x8002, GetParam());
    // A slow descriptor read keeps the first initialization busy while the second thread arrives.
    device->Script(usbsim::RequestMatch::DeviceDescriptor(),
                   {ControlReply::Ack(device->DeviceDescriptor()), std::nullopt, 100ms});
    std::latch start(2);
    auto initialize = [&] {
        start.arrive_and_wait();
        return EnsureDeviceOpen(0);
    };
    auto first = std::async(std::launch::async, initialize);
    auto second = std::async(std::launch::async, initialize);
    ASSERT_EQ(first.wait_for(HangLimit), std::future_status::ready);
    ASSERT_EQ(second.wait_for(HangLimit), std::future_status::ready);
    EXPECT_EQ(first.get(), ERROR_SUCCESS);
    EXPECT_EQ(second.get(), ERROR_SUCCESS);
    EXPECT_EQ(device->Log().Size(), 1u);
    EXPECT_EQ(DeviceTable[0].PID, 0x8002u);
}

INSTANTIATE_TEST_SUITE_P(Paths, SlotConcurrencyTest, ::testing::Values(Binding::KernelDriver, Binding::WinUSB),
                         [](const auto& info) { return BindingName(info.param); });

}  // namespace
}  // namespace tarqen::test
