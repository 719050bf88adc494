/*
 * Checks the steps that run before an operation reaches a device: resolving the index,
 * initializing the slot from the device descriptor, turning transfer errors into result codes and
 * asking for a firmware capability. All of them work on the shared DeviceTable, where a slot can
 * be empty, occupied but uninitialized, open or lost. A slot is initialized by its first
 * successful EnsureDeviceOpen, and a failed attempt leaves it ready for another. A device is found
 * lost when a transfer fails with certain codes, not at the moment it is unplugged.
 */
#include <algorithm>
#include <vector>

#include "core/TransferFixture.h"

namespace tarqen::test {
namespace {

using usbsim::ControlReply;
using usbsim::RequestMatch;

class PrologueTest : public TransferFixture {
protected:
    // Fills slots 0 to `count` - 1, then empties every slot not in `keep`.
    static void OccupySlots(uint32_t count, const std::vector<uint32_t>& keep) {
        for (uint32_t i = 0; i < count; ++i) Attach(PlainProduct);
        ScanDevices();
        // New devices take the lowest free slot, so gaps cannot be made while attaching. All slots
        // are filled first and the unwanted ones emptied afterwards.
        for (uint32_t slot = 0; slot < count; ++slot)
            if (std::find(keep.begin(), keep.end(), slot) == keep.end()) ReleaseSlotHandles(slot);
    }

    // Call this after the scan and before EnsureDeviceOpen, which is the call that reads the
    // descriptor.
    static void ScriptDescriptor(usbsim::SimDevice& device, ControlReply reply) {
        device.Script(RequestMatch::DeviceDescriptor(), {std::move(reply)});
    }
};

struct IndexCase {
    std::vector<uint32_t> occupied;
    uint32_t index;
    uint32_t result;
    uint32_t resolved;  // the index afterwards, when the result is 0
};

class CheckDeviceIndexTest : public PrologueTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(CheckDeviceIndexTest, ResolvesOrRejects) {
    const IndexCase& c = GetParam();
    OccupySlots(8, c.occupied);
    // CheckDeviceIndex replaces a special index by the slot it found, through its reference
    // argument, so it gets a copy of the constant parameter.
    uint32_t index = c.index;
    EXPECT_EQ(CheckDeviceIndex(index), c.result);
    if (c.result == ERROR_SUCCESS) {
        EXPECT_EQ(index, c.resolved);
    }
}

// With slots 3 and 7 occupied, the first device is 3, while asking for the sole device is
// ambiguous and gives ERROR_DUP_NAME. Plain indexes 0 to 31 pass unchanged, and 32 is the first
// one refused. The resolved value in the failing rows is only a filler and is not compared.
INSTANTIATE_TEST_SUITE_P(Cases, CheckDeviceIndexTest,
                         ::testing::Values(IndexCase{{}, FirstDeviceIndex, ERROR_FILE_NOT_FOUND, 0},
                                           IndexCase{{}, SoleDeviceIndex, ERROR_FILE_NOT_FOUND, 0},
                                           IndexCase{{}, 0, ERROR_SUCCESS, 0},  // occupancy is not tested
                                           IndexCase{{}, 31, ERROR_SUCCESS, 31},
                                           IndexCase{{3, 7}, FirstDeviceIndex, ERROR_SUCCESS, 3},
                                           IndexCase{{3, 7}, SoleDeviceIndex, ERROR_DUP_NAME, 0},
                                           IndexCase{{5}, SoleDeviceIndex, ERROR_SUCCESS, 5},
                                           IndexCase{{5}, 32, ERROR_INVALID_INDEX, 0},
                                           IndexCase{{5}, NoDeviceIndex, ERROR_INVALID_INDEX, 0}));

// Slot 0 is lost and slot 1 holds the only other device, so the sole device is well defined again
// and is slot 1. A lost slot still differs from slot 2, which was never filled: one answers
// ERROR_DEVICE_REMOVED, which is 1617, the other ERROR_FILE_NOT_FOUND.
TEST_F(PrologueTest, LostSlotsAreSkippedAndAnswer1617) {
    auto lost = AttachAndScan(PlainProduct);
    AttachAndScan(PlainProduct);
    ASSERT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    Unplug(lost);
    // Unplugging does not touch the slot. It takes a failing transfer for the library to mark it
    // lost.
    ASSERT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 0, nullptr), ERROR_DEVICE_REMOVED);

    uint32_t index = SoleDeviceIndex;
    EXPECT_EQ(CheckDeviceIndex(index), ERROR_SUCCESS);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(EnsureDeviceOpen(0), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(EnsureDeviceOpen(2), ERROR_FILE_NOT_FOUND);
}

TEST_F(PrologueTest, InitializesOnceAndFromTheDescriptor) {
    auto device = AttachAndScan(0x8002);
    ASSERT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    // This is the standard request for the device descriptor, of 0x12 = 18 bytes. It is all that
    // initialization sends.
    EXPECT_EQ(TakeLog(*device), "CTRL KD 80 06 0100 0000 0012 < " + usbsim::HexBytes(device->DeviceDescriptor()) + "\n");
    EXPECT_EQ(DeviceTable[0].PID, 0x8002u);
    EXPECT_EQ(DeviceTable[0].DIOConfigBits, 6u);
    EXPECT_EQ(DeviceTable[0].LastDIOData, Bytes(6, 0));

    // The slot is already open, so the second call answers without any traffic.
    EXPECT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    EXPECT_EQ(TakeLog(*device), "");
}

TEST_F(PrologueTest, WinUSBReadsTheDescriptorWithGetDescriptor) {
    auto device = AttachAndScan(0x8002, Binding::WinUSB);
    ASSERT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    EXPECT_EQ(TakeLog(*device), "GET-DESC WU 01 00 0409 len=18 < " + usbsim::HexBytes(device->DeviceDescriptor()) + "\n");
    EXPECT_EQ(DeviceTable[0].PID, 0x8002u);
}

struct DescriptorFailure {
    Binding binding;
    ControlReply reply;
    uint32_t result;
    bool lost;
};

class DescriptorFailureTest : public PrologueTest, public ::testing::WithParamInterface<DescriptorFailure> {};

// After any failure the slot keeps the product ID 0xFFFFFFFF and stays closed, which is the state
// before initialization. Whether it is also marked lost depends on the binding and the error code.
TEST_P(DescriptorFailureTest, LeavesTheSlotUninitialized) {
    const DescriptorFailure& c = GetParam();
    auto device = AttachAndScan(PlainProduct, c.binding);
    ScriptDescriptor(*device, c.reply);
    EXPECT_EQ(EnsureDeviceOpen(0), c.result);
    EXPECT_EQ(DeviceTable[0].PID, 0xFFFFFFFFu);
    EXPECT_FALSE(DeviceTable[0].bOpen);
    EXPECT_EQ(Lost(0), c.lost);
}

// Shorter than the 18 bytes of a device descriptor, so the transfer succeeds but the reply cannot
// be used.
const Bytes TwelveBytes(12, 0x11);

// A failure that carries error code 0 becomes ERROR_GEN_FAILURE, since returning 0 would look like
// success. The same disconnect code is passed through with the kernel driver but becomes
// ERROR_DEVICE_REMOVED with WinUSB. The index is added to each test name because binding names
// repeat and test names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorFailureTest,
    ::testing::Values(DescriptorFailure{Binding::KernelDriver, ControlReply::Ack(TwelveBytes), ERROR_READ_FAULT, false},
                      DescriptorFailure{Binding::WinUSB, ControlReply::Ack(TwelveBytes), ERROR_READ_FAULT, false},
                      // a kernel-driver control read never marks a device lost
                      DescriptorFailure{Binding::KernelDriver, ControlReply::Fail(ERROR_DEVICE_NOT_CONNECTED),
                                        ERROR_DEVICE_NOT_CONNECTED, false},
                      DescriptorFailure{Binding::KernelDriver, ControlReply::Fail(0), ERROR_GEN_FAILURE, false},
                      DescriptorFailure{Binding::WinUSB, ControlReply::Fail(ERROR_DEVICE_NOT_CONNECTED),
                                        ERROR_DEVICE_REMOVED, true},
                      DescriptorFailure{Binding::WinUSB, ControlReply::Fail(ERROR_ACCESS_DENIED),
                                        ERROR_ACCESS_DENIED, false}),
    [](const auto& info) { return std::string(BindingName(info.param.binding)) + std::to_string(info.index); });

TEST_F(PrologueTest, AFailedInitializationIsTriedAgain) {
    auto device = AttachAndScan(0x8002);
    // The failure is given for one request only, so the second attempt gets the real descriptor.
    device->Answer(RequestMatch::DeviceDescriptor(), ControlReply::Fail(ERROR_ACCESS_DENIED), 1);
    EXPECT_EQ(EnsureDeviceOpen(0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    EXPECT_EQ(DeviceTable[0].PID, 0x8002u);
}

// Initialization resets the capabilities but not everything else in a slot. The used-DAC count,
// the counter divisor and the firmware flag pass from the old device to the next one in the same
// slot, while the streaming block size returns to its default.
TEST_F(PrologueTest, ReinitializationKeepsWhatTheSlotCarries) {
    auto first = AttachAndScan(0x4001);
    ASSERT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    TDeviceData& slot = DeviceTable[0];
    slot.DACsUsed = 3;
    slot.CtrDivisor = 77;
    slot.bFirmware20 = true;
    slot.StreamingBlockSize = 512;
    slot.LastDIOData = {0xA1, 0xB2, 0xC3};
    Unplug(first);
    ASSERT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 0, nullptr), ERROR_DEVICE_REMOVED);
    // The lost slot has to be freed here, so that the next device lands in slot 0 again and not
    // beside it.
    ASSERT_EQ(ClearDevices(), 0u);

    AttachAndScan(0x8030);  // two ports
    ASSERT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
    EXPECT_EQ(slot.PID, 0x8030u);
    EXPECT_EQ(slot.DACsUsed, 3);  // only products 0x4001 and 0x4002 set it
    EXPECT_EQ(slot.CtrDivisor, 77);
    EXPECT_TRUE(slot.bFirmware20);
    EXPECT_EQ(slot.StreamingBlockSize, DefaultStreamingBlockSize);
    // The old port state is resized, not cleared: three bytes shrink to the two ports of the new
    // product and keep their values.
    EXPECT_EQ(slot.LastDIOData, (Bytes{0xA1, 0xB2}));
    // Product 0x4001 had 8 outputs and DAC streaming, so these two checks show that its
    // capabilities are gone.
    EXPECT_EQ(slot.ImmDACs, 0u);
    EXPECT_FALSE(slot.bDACStream);
}

struct MapCase {
    uint32_t lastError;
    uint32_t result;
    bool lost;
};

class MapTransferErrorTest : public PrologueTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapTransferErrorTest, MapsAndMarksLostDevices) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    // Both stream flags are set by hand, to show that marking a device lost clears them along with
    // bOpen and that other errors leave them alone.
    DeviceTable[0].bDACOpen = true;
    DeviceTable[0].bDACClosing = true;
    // MapTransferError reads the thread's last error, so no other call that might change it may
    // come in between.
    SetLastError(GetParam().lastError);
    EXPECT_EQ(MapTransferError(0), GetParam().result);
    EXPECT_EQ(Lost(0), GetParam().lost);
    EXPECT_EQ(DeviceTable[0].bOpen.load(), !GetParam().lost);
    EXPECT_EQ(DeviceTable[0].bDACOpen.load(), !GetParam().lost);
    EXPECT_EQ(DeviceTable[0].bDACClosing.load(), !GetParam().lost);
}

// Four codes count as a lost device, among them ERROR_FILE_NOT_FOUND and ERROR_INVALID_HANDLE, and
// all four give ERROR_DEVICE_REMOVED. Other codes pass through, except 0, which becomes
// ERROR_GEN_FAILURE.
INSTANTIATE_TEST_SUITE_P(Cases, MapTransferErrorTest,
                         ::testing::Values(MapCase{0, ERROR_GEN_FAILURE, false},
                                           MapCase{ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false},
                                           MapCase{ERROR_FILE_NOT_FOUND, ERROR_DEVICE_REMOVED, true},
                                           MapCase{ERROR_INVALID_HANDLE, ERROR_DEVICE_REMOVED, true},
                                           MapCase{ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
                                           MapCase{ERROR_DEVICE_REMOVED, ERROR_DEVICE_REMOVED, true}));

TEST_F(PrologueTest, ALostDeviceIsClosed) {
    auto device = OpenInSlot0(Binding::WinUSB);
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    ASSERT_EQ(MapTransferError(0), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device->AcquireOpen(true), ERROR_SUCCESS);  // nothing holds it open any more
    // Gives back the opening that the check above has just taken.
    device->ReleaseOpen(true);
}

struct FirmwareCase {
    Bytes reply;
    uint32_t result;
};

class RequireFirmware20Test : public PrologueTest, public ::testing::WithParamInterface<FirmwareCase> {};

// A positive answer is kept in bFirmware20, so the second call sends nothing. A negative one is
// not kept, and the same query goes out again on each call.
TEST_P(RequireFirmware20Test, CachesOnlyAPositiveAnswer) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    device->SetFirmwareFeatureReply(GetParam().reply);
    const std::string query = "CTRL KD C0 A3 8000 0001 0003 < " + usbsim::HexBytes(GetParam().reply) + "\n";

    EXPECT_EQ(RequireFirmware20(0), GetParam().result);
    EXPECT_EQ(TakeLog(*device), query);
    EXPECT_EQ(RequireFirmware20(0), GetParam().result);
    EXPECT_EQ(TakeLog(*device), GetParam().result == ERROR_SUCCESS ? "" : query);
    EXPECT_EQ(DeviceTable[0].bFirmware20.load(), GetParam().result == ERROR_SUCCESS);
}

// The first byte must have its two low bits set, as 0x03 and 0x07 do, but 0xFF is refused although
// it has them too. A last byte of 2 is enough and 1 is not. A reply of only two bytes counts as
// not supported, not as a transfer error.
INSTANTIATE_TEST_SUITE_P(Replies, RequireFirmware20Test,
                         ::testing::Values(FirmwareCase{{0x03, 0x00, 0x02}, ERROR_SUCCESS},
                                           FirmwareCase{{0x07, 0xFF, 0xFF}, ERROR_SUCCESS},
                                           FirmwareCase{{0xFF, 0x00, 0x02}, ERROR_NOT_SUPPORTED},
                                           FirmwareCase{{0x02, 0x00, 0x02}, ERROR_NOT_SUPPORTED},
                                           FirmwareCase{{0x03, 0x00, 0x01}, ERROR_NOT_SUPPORTED},
                                           FirmwareCase{{0x03, 0x00}, ERROR_NOT_SUPPORTED}));

// A query that fails says nothing about the firmware, so the caller gets the transfer's own code
// instead of ERROR_NOT_SUPPORTED, and the flag stays unset.
TEST_F(PrologueTest, AFailedFirmwareQueryGivesItsCode) {
    auto device = OpenInSlot0(Binding::KernelDriver);
    ReplyTo(*device, 0xA3, ControlReply::Fail(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RequireFirmware20(0), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeviceTable[0].bFirmware20);
}

}  // namespace
}  // namespace tarqen::test
