// Every device-wide control runs the prologue first: its code is the result
// and nothing reaches a device, whatever the operation's arguments.
#include <functional>
#include <string>
#include <vector>

#include "core/ControlsFixture.h"

namespace tarqen::test {
namespace {

// The name goes into the failure message, as one loop runs through all the controls and the line
// alone would not tell which one failed.
struct Control {
    std::string name;
    std::function<uint32_t(uint32_t DeviceIndex)> call;
};

const std::vector<Control>& Controls() {
    // Static storage lets the lambdas use these without capturing them, and keeps them valid after
    // the function returns. They are real buffers, so an error code cannot stem from a bad output
    // pointer.
    static uint32_t status;
    static uint16_t word;
    static uint8_t data[2];
    static const std::vector<Control> controls = {
        {"ClearFIFO", [](uint32_t d) { return TARQEN_ClearFIFO(d, 2); }},
        {"GetStreamStatus", [](uint32_t d) { return TARQEN_GetStreamStatus(d, &status); }},
        {"SetStreamingBlockSize", [](uint32_t d) { return TARQEN_SetStreamingBlockSize(d, 0); }},
        {"ResetChip", [](uint32_t d) { return TARQEN_ResetChip(d); }},
        {"OfflineWrite1", [](uint32_t d) { return TARQEN_OfflineWrite1(d, 0, 0); }},
        {"OfflineRead1", [](uint32_t d) { return TARQEN_OfflineRead1(d, 0, &word); }},
        {"SetInterface", [](uint32_t d) { return DEB_SetInterface(d, 0); }},
        {"BulkOut", [](uint32_t d) { return DEB_BulkOut(d, PipeEP2Out, data, sizeof data); }},
    };
    return controls;
}

class ControlsPrologueTest : public ControlsFixture {};

TEST_F(ControlsPrologueTest, AnswersTheIndexCheckWithoutADevice) {
    for (const auto& control : Controls()) {
        EXPECT_EQ(control.call(FirstDeviceIndex), ERROR_FILE_NOT_FOUND) << control.name;
        EXPECT_EQ(control.call(SoleDeviceIndex), ERROR_FILE_NOT_FOUND) << control.name;
        EXPECT_EQ(control.call(32), ERROR_INVALID_INDEX) << control.name;
    }
}

// The only device takes slot 0, so index 1 is in range but empty, and 40 is out of range.
TEST_F(ControlsPrologueTest, AnswersForAnEmptyOrLostSlotAndSendsNothing) {
    Open(AnalogBulkProduct);
    for (const auto& control : Controls()) {
        EXPECT_EQ(control.call(40), ERROR_INVALID_INDEX) << control.name;
        EXPECT_EQ(control.call(1), ERROR_FILE_NOT_FOUND) << control.name;
    }
    EXPECT_EQ(Sent(), "");

    // A transfer finds the device gone: the slot is lost for every control.
    UnplugDevice();
    EXPECT_EQ(TARQEN_OfflineWrite1(0, 0, 0), ERROR_DEVICE_REMOVED);
    // The result must be the same even for SetInterface, which answers 50 on a working device.
    // ERROR_DEVICE_REMOVED here therefore shows that the slot check comes before the control's own
    // answer.
    for (const auto& control : Controls()) EXPECT_EQ(control.call(0), ERROR_DEVICE_REMOVED) << control.name;
}

}  // namespace
}  // namespace tarqen::test
