// Reads ask the device for every port and never touch the output image.
#include <vector>

#include "PortsFixture.h"

namespace {

// Sets known input levels on four ports, reads them back as a set, by single port and by single
// line, and checks what lands in the caller's variable. A single-port read still asks the device
// for all four ports and picks its value out of the reply. Variables start at 0x77, a value none
// of the replies hold, so a stored 0 and no store at all can be told apart.
constexpr uint8_t Untouched = 0x77;

class ReadsTest : public PortsTest {
protected:
    void SetUp() override {
        PortsTest::SetUp();
        AttachPorts(FourPortsWithTristates);
        const Bytes levels = {0xA5, 0x01, 0x80, 0x3C};
        for (uint32_t port = 0; port < levels.size(); ++port) Ports().SetInput(port, levels[port]);
    }
};

TEST_F(ReadsTest, ReadAllReturnsTheInputLevels) {
    Bytes data(4, Untouched);
    EXPECT_EQ(DIO_ReadAll(Slot, data.data()), ERROR_SUCCESS);
    EXPECT_EQ(data, (Bytes{0xA5, 0x01, 0x80, 0x3C}));
    EXPECT_EQ(Sent(), "CTRL KD C0 11 0000 0000 0004 < A5 01 80 3C\n");
    EXPECT_EQ(Image(), Bytes(4, 0));
}

TEST_F(ReadsTest, Read8ReturnsOnePort) {
    const Bytes levels = {0xA5, 0x01, 0x80, 0x3C};
    for (uint32_t port = 0; port < 4; ++port) {
        uint8_t value = Untouched;
        EXPECT_EQ(DIO_Read8(Slot, port, &value), ERROR_SUCCESS);
        EXPECT_EQ(value, levels[port]) << "port " << port;
    }
    EXPECT_EQ(Device().Log().Controls().back().Text(), "CTRL KD C0 11 0000 0000 0004 < A5 01 80 3C");
}

TEST_F(ReadsTest, Read1ReturnsOneLineAsZeroOrOne) {
    struct Line {
        uint32_t bitIndex;
        uint8_t expected;
    };
    const std::vector<Line> lines = {{0, 1}, {1, 0}, {7, 1}, {8, 1}, {9, 0}, {23, 1}, {22, 0}, {26, 1}, {31, 0}};
    for (const auto& line : lines) {
        uint8_t value = Untouched;
        EXPECT_EQ(DIO_Read1(Slot, line.bitIndex, &value), ERROR_SUCCESS);
        EXPECT_EQ(value, line.expected) << "line " << line.bitIndex;
    }
}

TEST_F(ReadsTest, PortsAShortReplyLeftOutReadAsZero) {
    // One byte comes back for four ports, so ports 1 to 3 have no data.
    ReplyTo(VR_DIORead, {0xFF});
    uint8_t value = Untouched;

    EXPECT_EQ(DIO_Read8(Slot, 2, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0);
    value = Untouched;
    EXPECT_EQ(DIO_Read1(Slot, 17, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(DIO_Read8(Slot, 0, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0xFF);

    Bytes data(4, Untouched);
    EXPECT_EQ(DIO_ReadAll(Slot, data.data()), ERROR_SUCCESS);
    // Unlike the narrower reads, which give 0 for a port without data, ReadAll leaves the caller's
    // bytes there as they were.
    EXPECT_EQ(data, (Bytes{0xFF, Untouched, Untouched, Untouched}));
}

TEST_F(ReadsTest, FailedReadLeavesTheValueAlone) {
    FailRequest(VR_DIORead);
    uint8_t value = Untouched;
    EXPECT_EQ(DIO_Read1(Slot, 0, &value), DeviceNotReady);
    EXPECT_EQ(DIO_Read8(Slot, 0, &value), DeviceNotReady);
    EXPECT_EQ(value, Untouched);
    Bytes data(4, Untouched);
    EXPECT_EQ(DIO_ReadAll(Slot, data.data()), DeviceNotReady);
    EXPECT_EQ(data, Bytes(4, Untouched));
}

}  // namespace
