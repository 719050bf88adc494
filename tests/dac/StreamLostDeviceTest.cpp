// A stream whose device was lost is never closed; the next open on the slot
// ends its worker and starts afresh.
#include "StreamFixture.h"

namespace {

TEST_F(StreamTest, OpenAfterALostDeviceStartsAFreshStream) {
    AttachStream();
    OpenStream();
    ASSERT_EQ(DACOutputStart(Slot), ERROR_SUCCESS);
    std::vector<uint16_t> old = Ramp(100, 0x100);
    ASSERT_EQ(DACOutputFrameRaw(Slot, 100, old.data()), ERROR_SUCCESS);
    UnplugDevice();
    EXPECT_EQ(DACOutputSetInterlock(Slot, 1), ERROR_DEVICE_REMOVED);
    EXPECT_FALSE(Data().bDACOpen);
    EXPECT_EQ(DACOutputClose(Slot), ERROR_DEVICE_REMOVED);

    ASSERT_EQ(ClearDevices(), ERROR_SUCCESS);
    AttachStream();
    OpenStream();
    EXPECT_EQ(DACOutputStart(Slot), ERROR_SUCCESS);  // not left started by the lost stream
    uint16_t word = 0x0777;
    ASSERT_EQ(DACOutputFrameRaw(Slot, 1, &word), ERROR_SUCCESS);
    ASSERT_EQ(DACOutputCloseNoEnd(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Model().Blocks(), std::vector<Bytes>{LittleEndian({0x0777})});  // no bytes of the lost stream
    EXPECT_EQ(Data().WorkerThread, nullptr);
}

}  // namespace
