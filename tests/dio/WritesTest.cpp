// Writes change the output image and send all of it.
#include <functional>
#include <vector>

#include "PortsFixture.h"

namespace {

// Runs single-line, single-port and full writes in sequence and checks that the output image
// builds up from step to step and goes out whole each time. WriteStep pairs a call with the four
// image bytes expected on the wire after it. The steps depend on their order, since each starts
// from the image the previous one left.
struct WriteStep {
    const char* call;
    std::function<uint32_t()> write;
    const char* sent;  // the image on the wire after the step
};

TEST_F(PortsTest, EveryWriteSendsTheWholeImage) {
    AttachPorts(FourPortsWithTristates);
    uint8_t all[] = {0x11, 0x22, 0x33, 0x44};
    const std::vector<WriteStep> steps = {
        {"DIO_Write1(9, 1)", [] { return DIO_Write1(Slot, 9, 1); }, "00 02 00 00"},
        {"DIO_Write8(3, 0x80)", [] { return DIO_Write8(Slot, 3, 0x80); }, "00 02 00 80"},
        {"DIO_Write1(0, 0x40)", [] { return DIO_Write1(Slot, 0, 0x40); }, "01 02 00 80"},
        {"DIO_Write1(9, 0)", [] { return DIO_Write1(Slot, 9, 0); }, "01 00 00 80"},
        {"DIO_WriteAll", [&] { return DIO_WriteAll(Slot, all); }, "11 22 33 44"},
        {"DIO_Write1(30, 0)", [] { return DIO_Write1(Slot, 30, 0); }, "11 22 33 04"},
    };
    std::string expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        EXPECT_EQ(step.write(), ERROR_SUCCESS);
        // Sent keeps earlier transfers here, so the expected text grows with each step.
        expected += std::string("CTRL KD 40 10 0000 0000 0004 > ") + step.sent + "\n";
        EXPECT_EQ(Sent(), expected);
    }
    EXPECT_EQ(Image(), (Bytes{0x11, 0x22, 0x33, 0x04}));
    EXPECT_EQ(Ports().Outputs(), Image());
}

TEST_F(PortsTest, FailedWriteKeepsTheNewImageForTheNextWrite) {
    AttachPorts(FourPortsWithTristates);
    FailRequest(VR_DIOWrite, 1);

    EXPECT_EQ(DIO_Write8(Slot, 1, 0x5A), DeviceNotReady);
    EXPECT_EQ(Image(), (Bytes{0x00, 0x5A, 0x00, 0x00}));
    EXPECT_EQ(DIO_Write1(Slot, 0, 1), ERROR_SUCCESS);
    EXPECT_EQ(Sent(),
              "CTRL KD 40 10 0000 0000 0004 > 00 5A 00 00 FAIL 21\n"
              "CTRL KD 40 10 0000 0000 0004 > 01 5A 00 00\n");
}

}  // namespace
