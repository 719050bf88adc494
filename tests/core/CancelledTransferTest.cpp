// Closing a device cancels the transfers still running on it, and only those:
// a call blocked in one answers 995, and a cancelled transfer never marks the slot lost. A
// transfer that fails after its slot was refilled leaves the new device alone.
#include <chrono>
#include <future>
#include <vector>

#include "common/HangLimit.h"
#include "core/SlotAccess.h"
#include "core/TransferFixture.h"

namespace tarqen::test {
namespace {

using usbsim::ControlReply;

enum class Blocked { BulkRead, HeldBulkWrite, SlowControlRead, SlowControlWrite };

struct BlockedCase {
    const char* name;
    Binding binding;
    Blocked blocked;
};

class CancelledTransferTest : public TransferFixture, public ::testing::WithParamInterface<BlockedCase> {
protected:
    // Makes the device keep the case's transfer waiting, then runs it on its own thread.
    std::future<uint32_t> StartBlockedTransfer(usbsim::SimDevice& device) {
        const Blocked blocked = GetParam().blocked;
        if (blocked == Blocked::HeldBulkWrite) device.HoldBulkOut();
        if (blocked == Blocked::SlowControlRead || blocked == Blocked::SlowControlWrite) {
            usbsim::ScriptedReply reply;
            reply.reply = ControlReply::Ack({1});
            reply.delay = std::chrono::hours(1);
            device.Script(usbsim::RequestMatch::Request(TestRequest), reply);
        }
        return std::async(std::launch::async, [blocked] {
            uint8_t data[4] = {};
            uint32_t size = sizeof data;
            switch (blocked) {
                case Blocked::BulkRead:
                    return KVO_GenericBulkIn(0, PipeEP6In, data, size, &size);
                case Blocked::HeldBulkWrite:
                    return KVO_GenericBulkOut(0, PipeEP2Out, data, size, &size);
                case Blocked::SlowControlRead:
                    return GenericVendorRead(0, TestRequest, 0, 0, &size, data);
                case Blocked::SlowControlWrite:
                    break;
            }
            return GenericVendorWrite(0, TestRequest, 0, 0, size, data);
        });
    }
};

TEST_P(CancelledTransferTest, CloseEndsABlockedTransferWithoutMarkingTheSlotLost) {
    auto device = OpenInSlot0(GetParam().binding);
    auto transfer = StartBlockedTransfer(*device);
    ASSERT_TRUE(device->WaitForWaitingCalls(1, HangLimit));
    EXPECT_EQ(TARQEN_CloseDevice(0), ERROR_SUCCESS);
    ASSERT_EQ(transfer.wait_for(HangLimit), std::future_status::ready);
    EXPECT_EQ(transfer.get(), ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(Lost(0));
    EXPECT_EQ(TARQEN_CloseDevice(0), ERROR_INVALID_HANDLE);  // empty, not lost
    const auto entries = device->Log().Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().error, ERROR_OPERATION_ABORTED);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, CancelledTransferTest,
    ::testing::Values(BlockedCase{"KDBulkRead", Binding::KernelDriver, Blocked::BulkRead},
                      BlockedCase{"KDBulkWrite", Binding::KernelDriver, Blocked::HeldBulkWrite},
                      BlockedCase{"KDControlRead", Binding::KernelDriver, Blocked::SlowControlRead},
                      BlockedCase{"KDControlWrite", Binding::KernelDriver, Blocked::SlowControlWrite},
                      BlockedCase{"WUBulkRead", Binding::WinUSB, Blocked::BulkRead},
                      BlockedCase{"WUBulkWrite", Binding::WinUSB, Blocked::HeldBulkWrite},
                      BlockedCase{"WUControlRead", Binding::WinUSB, Blocked::SlowControlRead},
                      BlockedCase{"WUControlWrite", Binding::WinUSB, Blocked::SlowControlWrite}),
    [](const auto& info) { return std::string(info.param.name); });

class SlotCancellationTest : public TransferFixture, public ::testing::WithParamInterface<Binding> {};

// Reads blocked on several devices from several threads each: closing some
// of the devices ends exactly their reads with 995; the reads on the others
// still run and complete with the data that arrives.
TEST_P(SlotCancellationTest, ClosingADeviceCancelsOnlyTheTransfersOnIt) {
    constexpr uint32_t Devices = 4;
    constexpr size_t ReadsPerDevice = 3;
    std::vector<std::shared_ptr<usbsim::SimDevice>> devices;
    for (uint32_t slot = 0; slot < Devices; ++slot) {
        devices.push_back(AttachAndScan(PlainProduct, GetParam()));
        ASSERT_EQ(EnsureDeviceOpen(slot), ERROR_SUCCESS);
    }
    std::vector<std::future<uint32_t>> reads[Devices];
    for (uint32_t slot = 0; slot < Devices; ++slot)
        for (size_t i = 0; i < ReadsPerDevice; ++i)
            reads[slot].push_back(std::async(std::launch::async, [slot] {
                uint8_t data[4] = {};
                uint32_t size = sizeof data;
                return KVO_GenericBulkIn(slot, PipeEP6In, data, size, &size);
            }));
    for (const auto& device : devices) ASSERT_TRUE(device->WaitForWaitingCalls(ReadsPerDevice, HangLimit));
    const auto closed = [](uint32_t slot) { return slot % 2 == 0; };
    for (uint32_t slot = 0; slot < Devices; slot += 2) EXPECT_EQ(TARQEN_CloseDevice(slot), ERROR_SUCCESS);
    for (uint32_t slot = 0; slot < Devices; ++slot) {
        if (!closed(slot))
            for (size_t i = 0; i < ReadsPerDevice; ++i) devices[slot]->QueueBulkIn(PipeEP6In, {1, 2, 3, 4});
        for (auto& read : reads[slot]) {
            ASSERT_EQ(read.wait_for(HangLimit), std::future_status::ready) << "slot " << slot;
            EXPECT_EQ(read.get(), closed(slot) ? ERROR_OPERATION_ABORTED : ERROR_SUCCESS) << "slot " << slot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SlotCancellationTest, ::testing::Values(Binding::KernelDriver, Binding::WinUSB),
                         [](const auto& info) { return BindingName(info.param); });

class StaleTransferTest : public TransferFixture, public ::testing::WithParamInterface<Binding> {};

// A transfer's lease outlives the close of its device and the scan that gives
// the slot to another device; its lost-device error then names the old device.
TEST_P(StaleTransferTest, ALostDeviceErrorAfterTheSlotWasRefilledLeavesTheNewDeviceAlone) {
    OpenInSlot0(GetParam());
    const SlotLease stale(0);
    ASSERT_EQ(TARQEN_CloseDevice(0), ERROR_SUCCESS);
    auto next = OpenInSlot0(GetParam());
    const uint64_t nextHandle = DeviceTable[0].Handle;
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(MapTransferError(stale), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(DeviceTable[0].Handle, nextHandle);
    EXPECT_FALSE(DeviceTable[0].bDeviceWasHere);
    EXPECT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 0, nullptr), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Paths, StaleTransferTest, ::testing::Values(Binding::KernelDriver, Binding::WinUSB),
                         [](const auto& info) { return BindingName(info.param); });

}  // namespace
}  // namespace tarqen::test
