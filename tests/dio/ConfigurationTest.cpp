// Configuration sends output data and masks and takes the data as the output
// image; the query hands back both masks.
#include <string>
#include <vector>

#include "PortsFixture.h"

namespace {

// No mask or reply byte here has this value, so an output the query never wrote would stand out.
constexpr uint8_t Untouched = 0x77;

TEST_F(PortsTest, ConfigureSendsTristateFlagSignExtended) {
    AttachPorts(FourPortsWithTristates);
    struct Case {
        uint8_t bTristate;
        const char* wValue;
    };
    // The flag byte is widened as a signed value into wValue: 0x7F stays 007F, while 0x80 has its
    // top bit set and becomes FF80.
    const std::vector<Case> cases = {{0x00, "0000"}, {0x01, "0001"}, {0x7F, "007F"}, {0x80, "FF80"}, {0xFF, "FFFF"}};
    uint8_t mask[1] = {0x0F}, data[4] = {0x11, 0x22, 0x33, 0x44};
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(DIO_Configure(Slot, c.bTristate, mask, data), ERROR_SUCCESS);
        // The length 6 is four data bytes, one mask byte and a zero in the place where
        // DIO_ConfigureEx puts the tristate mask.
        expected += std::string("CTRL KD 40 12 ") + c.wValue + " 0000 0006 > 11 22 33 44 0F 00\n";
    }
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(Image(), (Bytes{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(PortsTest, ConfigureFollowsAWideMaskWithAsManyZeros) {
    AttachPorts(WideOutMask);
    uint8_t mask[4] = {0xF1, 0xF2, 0xF3, 0xF4}, data[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(DIO_Configure(Slot, 0, mask, data), ERROR_SUCCESS);
    // The length 000C is 4 data bytes, 4 mask bytes and 4 zeros. The zeros follow the width of the
    // output mask, although this product has no tristates.
    EXPECT_EQ(Sent(), "CTRL KD 40 12 0000 0000 000C > 11 22 33 44 F1 F2 F3 F4 00 00 00 00\n");
}

TEST_F(PortsTest, ConfigureExSendsTheTristateMaskAndThePortCount) {
    AttachPorts(FourPortsWithTristates);
    uint8_t mask[1] = {0x0F}, data[4] = {0x11, 0x22, 0x33, 0x44}, tristates[1] = {0x02};
    EXPECT_EQ(DIO_ConfigureEx(Slot, mask, data, tristates), ERROR_SUCCESS);
    // Here wValue stays 0, wIndex carries the port count 4, and the last byte is the caller's
    // tristate mask instead of a zero.
    EXPECT_EQ(Sent(), "CTRL KD 40 12 0000 0004 0006 > 11 22 33 44 0F 02\n");
    EXPECT_EQ(Image(), (Bytes{0x11, 0x22, 0x33, 0x44}));
}

// The image takes the caller's data whatever the outcome of the request, so after a failure it can
// differ from what the device outputs.
TEST_F(PortsTest, FailedConfigurationKeepsTheNewImage) {
    AttachPorts(FourPortsWithTristates);
    FailRequest(VR_DIOConfigure);
    uint8_t mask[1] = {0x0F}, data[4] = {0x11, 0x22, 0x33, 0x44}, tristates[1] = {0x02};
    EXPECT_EQ(DIO_Configure(Slot, 0, mask, data), DeviceNotReady);
    EXPECT_EQ(Image(), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // One changed byte tells the image stored by the second call from the one the first call left.
    data[0] = 0x55;
    EXPECT_EQ(DIO_ConfigureEx(Slot, mask, data, tristates), DeviceNotReady);
    EXPECT_EQ(Image(), (Bytes{0x55, 0x22, 0x33, 0x44}));
}

TEST_F(PortsTest, QueryReturnsTheMasksTheDeviceHolds) {
    AttachPorts(FourPortsWithTristates);
    uint8_t mask[1] = {0x0F}, data[4] = {0x11, 0x22, 0x33, 0x44}, tristates[1] = {0x02};
    ASSERT_EQ(DIO_ConfigureEx(Slot, mask, data, tristates), ERROR_SUCCESS);
    const auto held = Ports().LastConfiguration();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->data, (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(held->outMask, Bytes{0x0F});
    EXPECT_EQ(held->tristateMask, Bytes{0x02});
    EXPECT_EQ(Ports().Outputs(), held->data);

    uint8_t outMask = Untouched, tristateMask = Untouched;
    EXPECT_EQ(DIO_ConfigurationQuery(Slot, &outMask, &tristateMask), ERROR_SUCCESS);
    EXPECT_EQ(outMask, 0x0F);
    EXPECT_EQ(tristateMask, 0x02);
    // The two bytes asked for are one of output mask and one of tristate mask, in that order.
    EXPECT_EQ(Device().Log().Controls().back().Text(), "CTRL KD C0 13 0000 0004 0002 < 0F 02");
}

TEST_F(PortsTest, QueryHandsOverZerosForBytesTheReplyLacked) {
    AttachPorts(FourPortsWithTristates);
    uint8_t outMask = Untouched, tristateMask = Untouched;

    // One byte arrives where two were asked for. The call still succeeds, and the tristate mask
    // becomes 0 instead of keeping 0x77.
    ReplyTo(VR_DIOConfigQuery, {0x0F});
    EXPECT_EQ(DIO_ConfigurationQuery(Slot, &outMask, &tristateMask), ERROR_SUCCESS);
    EXPECT_EQ(outMask, 0x0F);
    EXPECT_EQ(tristateMask, 0);

    // outMask still holds 0x0F from the call above, so the 0 expected below shows that a failed
    // query overwrites the caller's masks too.
    FailRequest(VR_DIOConfigQuery);
    EXPECT_EQ(DIO_ConfigurationQuery(Slot, &outMask, &tristateMask), DeviceNotReady);
    EXPECT_EQ(outMask, 0);
    EXPECT_EQ(tristateMask, 0);
}

}  // namespace
