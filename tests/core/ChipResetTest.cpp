// The chip reset holds the controller's processor, then releases it; a failed
// hold sends no release.
#include "core/ControlsFixture.h"

namespace tarqen::test {
namespace {

using usbsim::ControlReply;

// Both lines are the same one-byte vendor write to E600; only the data byte differs, 01 to hold
// and 00 to release.
constexpr const char* Hold = "CTRL KD 40 A0 E600 0000 0001 > 01";
constexpr const char* Release = "CTRL KD 40 A0 E600 0000 0001 > 00";

class ChipResetTest : public ControlsFixture {
protected:
    void SetUp() override {
        // The base set-up goes first because it empties the bus and the device table; run after
        // Open, it would drop the device again.
        ControlsFixture::SetUp();
        Open(PlainProduct);
    }
};

TEST_F(ChipResetTest, HoldsThenReleasesTheProcessor) {
    Answer(VR_ChipMemoryWrite, ControlReply::Ack());
    EXPECT_EQ(TARQEN_ResetChip(FirstDeviceIndex), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), std::string(Hold) + "\n" + Release + "\n");
}

TEST_F(ChipResetTest, AFailedHoldSendsNoRelease) {
    Answer(VR_ChipMemoryWrite, ControlReply::Fail(DeviceNotReady));
    EXPECT_EQ(TARQEN_ResetChip(0), DeviceNotReady);
    EXPECT_EQ(Sent(), std::string(Hold) + " FAIL 21\n");
}

TEST_F(ChipResetTest, AFailedReleaseIsTheResult) {
    // The newest answer is used first. The Ack, limited to one request, covers the hold; the
    // release then falls back to the older Fail, whose code 21 shows in the log.
    Answer(VR_ChipMemoryWrite, ControlReply::Fail(DeviceNotReady));
    Answer(VR_ChipMemoryWrite, ControlReply::Ack(), 1);
    EXPECT_EQ(TARQEN_ResetChip(0), DeviceNotReady);
    EXPECT_EQ(Sent(), std::string(Hold) + "\n" + Release + " FAIL 21\n");
}

}  // namespace
}  // namespace tarqen::test
