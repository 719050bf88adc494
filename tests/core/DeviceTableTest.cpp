/*
 * Fills the managed fields of the whole device table, runs the library's finalization, and checks
 * that their memory is released and the opened device is free again.
 */
#include "core/TransferFixture.h"

namespace tarqen::test {
namespace {

class DeviceTableTest : public TransferFixture {};

TEST_F(DeviceTableTest, FinalizationReleasesTheManagedFieldsAndClosesEveryConnection) {
    // Slot 0 gets a real connection, so the end of the test has a handle to see closed.
    auto device = OpenInSlot0(Binding::KernelDriver, 0x8002);
    for (TDeviceData& slot : DeviceTable) {
        slot.DevPath = std::string(64, 'p');
        slot.LastDIOData.assign(6, 1);
        slot.DACData.push_back(std::string(32, 'd'));
        slot.PendingDACData = std::string(32, 'q');
        slot.FastITConfig.assign(21, 2);
        slot.FastITBakConfig.assign(21, 3);
        slot.QMR_FastConfig.assign(21, 4);
        slot.QMR_FastBakConfig.assign(21, 5);
    }
    FinalizeCoreExports();

    for (const TDeviceData& slot : DeviceTable) {
        // Capacity is compared, not size: clearing a string or vector empties it but may keep its
        // buffer. The strings are long enough to need heap memory.
        EXPECT_EQ(slot.DevPath.capacity(), std::string().capacity());
        EXPECT_EQ(slot.LastDIOData.capacity(), 0u);
        EXPECT_EQ(slot.DACData.capacity(), 0u);
        EXPECT_EQ(slot.PendingDACData.capacity(), std::string().capacity());
        EXPECT_EQ(slot.FastITConfig.capacity(), 0u);
        EXPECT_EQ(slot.FastITBakConfig.capacity(), 0u);
        EXPECT_EQ(slot.QMR_FastConfig.capacity(), 0u);
        EXPECT_EQ(slot.QMR_FastBakConfig.capacity(), 0u);
    }
    EXPECT_EQ(DeviceTable[0].Handle, 0u);
    EXPECT_EQ(device->AcquireOpen(true), ERROR_SUCCESS);  // nothing holds the device any more
    device->ReleaseOpen(true);
}

}  // namespace
}  // namespace tarqen::test
