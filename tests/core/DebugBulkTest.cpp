// The DEB_ operations: a bulk write without a byte count, and two that
// answer 50.
#include <string>

#include "core/ControlsFixture.h"

namespace tarqen::test {
namespace {

using usbsim::BulkFault;

class DebugBulkTest : public ControlsFixture {};

TEST_F(DebugBulkTest, BulkInAnswers50WithoutTouchingADevice) {
    EXPECT_EQ(DEB_BulkIn(0, PipeEP6In, nullptr, 4), ERROR_NOT_SUPPORTED);
    Open(PlainProduct);
    uint8_t data[4] = {};
    EXPECT_EQ(DEB_BulkIn(0, PipeEP6In, data, sizeof data), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Sent(), "");
}

TEST_F(DebugBulkTest, SetInterfaceOpensTheDeviceThenAnswers50) {
    auto device = AttachAndScan(PlainProduct);
    EXPECT_EQ(DEB_SetInterface(0, 3), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(DeviceTable[0].bOpen);
    // The first-use descriptor read, and nothing for the interface.
    const std::string descriptor = usbsim::HexBytes(device->DeviceDescriptor());
    EXPECT_EQ(TakeLog(*device), "CTRL KD 80 06 0100 0000 0012 < " + descriptor + "\n");
}

class DebugBulkOutPathTest : public ControlsFixture, public ::testing::WithParamInterface<Binding> {};

TEST_P(DebugBulkOutPathTest, WritesThePipe) {
    Open(PlainProduct, GetParam());
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(DEB_BulkOut(FirstDeviceIndex, PipeEP2Out, data, sizeof data), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), std::string("BULK-OUT ") + BindingName(GetParam()) + " 02 len=3 > 01 02 03\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, DebugBulkOutPathTest, ::testing::Values(Binding::KernelDriver, Binding::WinUSB),
                         [](const auto& info) { return std::string(BindingName(info.param)); });

TEST_F(DebugBulkTest, BulkOutReturnsTheTransferCode) {
    Open(PlainProduct);
    Device().FailBulk(PipeEP2Out, BulkFault{false, DeviceNotReady});
    uint8_t data[2] = {0xAA, 0xBB};
    EXPECT_EQ(DEB_BulkOut(0, PipeEP2Out, data, sizeof data), DeviceNotReady);
    // No check of its own: a pipe the device lacks is the device's to refuse.
    EXPECT_EQ(DEB_BulkOut(0, 0x04, data, sizeof data), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "BULK-OUT KD 02 len=2 > AA BB FAIL 21\nBULK-OUT KD 04 len=2 > AA BB FAIL 87\n");
}

}  // namespace
}  // namespace tarqen::test
