/*
 * Checks how the pipe list and the device handle of slot 0 are handed out under both driver
 * bindings. The caller passes its room in entries and gets back the number of pipes, so buffers
 * are prefilled with a marker value that shows which entries were written. Unplugging alone
 * changes nothing in the slot: the loss is noticed by the next call that reaches the device, and
 * later calls then answer from the slot's state.
 */
#include <gmock/gmock.h>

#include <vector>

#include "core/TransferFixture.h"

namespace tarqen::test {
namespace {

using ::testing::ElementsAreArray;

constexpr uint32_t Untouched = 0x5A5A5A5A;
// The default pipes of a simulated device, as list entries: type 2 (bulk) above the pipe ID.
constexpr uint32_t Pipe02 = 0x202, Pipe86 = 0x286, Pipe82 = 0x282;

class PipesTest : public TransferFixture {};

TEST_F(PipesTest, KernelDriverDevicesHaveNoPipeList) {
    OpenInSlot0(Binding::KernelDriver);
    uint32_t count = 4;
    std::vector<uint32_t> pipes(4, Untouched);
    EXPECT_EQ(GetPipes(0, &count, pipes.data()), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(count, 4u);
    EXPECT_THAT(pipes, ElementsAreArray(std::vector<uint32_t>(4, Untouched)));
}

struct RoomCase {
    uint32_t room;
    std::vector<uint32_t> entries;  // the first `room` entries afterwards
};

class PipeListTest : public TransferFixture, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(PipeListTest, FillsWhatThereIsRoomFor) {
    OpenInSlot0(Binding::WinUSB);
    uint32_t count = GetParam().room;
    std::vector<uint32_t> pipes(GetParam().room, Untouched);
    // Too little room is not an error. The count comes back as 3 even for room 0 or 2, so a caller
    // must compare it with its own room to know that entries are missing.
    EXPECT_EQ(GetPipes(0, &count, pipes.data()), ERROR_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_THAT(pipes, ElementsAreArray(GetParam().entries));
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, PipeListTest,
    ::testing::Values(RoomCase{0, {}}, RoomCase{2, {Pipe02, Pipe86}}, RoomCase{3, {Pipe02, Pipe86, Pipe82}},
                      RoomCase{10, {Pipe02, Pipe86, Pipe82, Untouched, Untouched, Untouched, Untouched, Untouched,
                                    Untouched, Untouched}}));

// Here the pipe query itself discovers the loss. It sets the count to 0 but leaves the entries
// alone.
TEST_F(PipesTest, AnUnpluggedDeviceReportsNoPipesAndIsLost) {
    auto device = OpenInSlot0(Binding::WinUSB);
    Unplug(device);
    uint32_t count = 3;
    std::vector<uint32_t> pipes(3, Untouched);
    EXPECT_EQ(GetPipes(0, &count, pipes.data()), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Lost(0));
    EXPECT_THAT(pipes, ElementsAreArray(std::vector<uint32_t>(3, Untouched)));
}

TEST_F(PipesTest, TheDeviceHandleIsTheSlotsLowWord) {
    OpenInSlot0(Binding::KernelDriver);
    uint32_t handle = 0;
    EXPECT_EQ(GetDeviceHandle(0, &handle), ERROR_SUCCESS);
    EXPECT_EQ(handle, static_cast<uint32_t>(DeviceTable[0].Handle));
    EXPECT_NE(handle, 0u);
}

TEST_F(PipesTest, ALostSlotHandsOutNoHandle) {
    auto device = OpenInSlot0(Binding::WinUSB);
    Unplug(device);
    // This failing transfer makes the library mark the slot lost.
    ASSERT_EQ(GenericVendorWrite(0, TestRequest, 0, 0, 0, nullptr), ERROR_DEVICE_REMOVED);
    uint32_t handle = Untouched;
    EXPECT_EQ(GetDeviceHandle(0, &handle), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(handle, Untouched);
}

}  // namespace
}  // namespace tarqen::test
