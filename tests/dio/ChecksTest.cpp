// What every operation checks before it sends anything: the prologue, the
// device's ports, the line or port number and nil pointers.
#include <functional>
#include <vector>

#include "PortsFixture.h"

namespace {

// Pins down the order and the results of the checks made before a digital port operation sends
// anything. A table of calls with deliberately bad arguments is run against slots with no device
// and then a device without ports, where the earliest check has to decide the error. Later cases
// make one argument bad at a time, and they also compare the traffic and the stored output image
// to show that a refused call changes neither.
struct Operation {
    const char* name;
    std::function<uint32_t(uint32_t DeviceIndex)> call;
};

// Every operation, with arguments that fail each later check (nil pointers,
// numbers out of range), so the check under test must answer first.
const std::vector<Operation>& EveryOperation() {
    // The lambdas take the device index as their only argument, so the same list serves an index
    // out of range, an empty slot and a device without ports.
    static const std::vector<Operation> operations = {
        {"DIO_Configure", [](uint32_t d) { return DIO_Configure(d, 0, nullptr, nullptr); }},
        {"DIO_ConfigureEx", [](uint32_t d) { return DIO_ConfigureEx(d, nullptr, nullptr, nullptr); }},
        {"DIO_ConfigurationQuery", [](uint32_t d) { return DIO_ConfigurationQuery(d, nullptr, nullptr); }},
        {"DIO_Write1", [](uint32_t d) { return DIO_Write1(d, 0xFFFFFFFF, 1); }},
        {"DIO_Write8", [](uint32_t d) { return DIO_Write8(d, 0xFFFFFFFF, 1); }},
        {"DIO_WriteAll", [](uint32_t d) { return DIO_WriteAll(d, nullptr); }},
        {"DIO_Read1", [](uint32_t d) { return DIO_Read1(d, 0xFFFFFFFF, nullptr); }},
        {"DIO_Read8", [](uint32_t d) { return DIO_Read8(d, 0xFFFFFFFF, nullptr); }},
        {"DIO_ReadAll", [](uint32_t d) { return DIO_ReadAll(d, nullptr); }},
    };
    return operations;
}

TEST_F(PortsTest, EveryOperationResolvesTheDeviceFirst) {
    for (const auto& operation : EveryOperation()) {
        SCOPED_TRACE(operation.name);
        // MaxDevices is one past the last slot and fails as an index. The other two are accepted
        // as indexes but find no device, since none is attached here.
        EXPECT_EQ(operation.call(MaxDevices), ERROR_INVALID_INDEX);
        EXPECT_EQ(operation.call(FirstDeviceIndex), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(operation.call(Slot), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(PortsTest, EveryOperationNeedsPorts) {
    AttachPorts(NoPorts);
    for (const auto& operation : EveryOperation()) {
        SCOPED_TRACE(operation.name);
        // The nil pointers and the line number 0xFFFFFFFF would give other errors, so this result
        // shows that the ports are checked before the arguments.
        EXPECT_EQ(operation.call(Slot), ERROR_BAD_TOKEN_TYPE);
    }
    EXPECT_EQ(Sent(), "");
}

TEST_F(PortsTest, TristateOperationsNeedTristates) {
    AttachPorts(WideOutMask);
    // The buffers are real, so a nil pointer cannot be the reason for the refusal.
    uint8_t mask[4] = {}, data[4] = {}, tristates[1] = {};
    EXPECT_EQ(DIO_ConfigureEx(Slot, mask, data, tristates), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(DIO_ConfigurationQuery(Slot, mask, tristates), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(Sent(), "");
}

TEST_F(PortsTest, LineAndPortNumbersEndAtTheLastPort) {
    AttachPorts(FourPortsWithTristates);
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t expected;
    };
    uint8_t value = 0;
    const std::vector<Case> cases = {
        {"DIO_Write1(31)", [] { return DIO_Write1(Slot, 31, 1); }, ERROR_SUCCESS},
        {"DIO_Write1(32)", [] { return DIO_Write1(Slot, 32, 1); }, ERROR_INVALID_ADDRESS},
        {"DIO_Write8(3)", [] { return DIO_Write8(Slot, 3, 0x01); }, ERROR_SUCCESS},
        {"DIO_Write8(4)", [] { return DIO_Write8(Slot, 4, 0xFF); }, ERROR_INVALID_ADDRESS},
        {"DIO_Read1(31)", [&] { return DIO_Read1(Slot, 31, &value); }, ERROR_SUCCESS},
        {"DIO_Read1(32)", [&] { return DIO_Read1(Slot, 32, &value); }, ERROR_INVALID_ADDRESS},
        {"DIO_Read8(3)", [&] { return DIO_Read8(Slot, 3, &value); }, ERROR_SUCCESS},
        {"DIO_Read8(4)", [&] { return DIO_Read8(Slot, 4, &value); }, ERROR_INVALID_ADDRESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The traffic and the image are noted before each call, so that a refused one can be shown
        // to have left both alone.
        const size_t sentBefore = Device().Log().Controls().size();
        const Bytes imageBefore = Image();
        EXPECT_EQ(c.call(), c.expected);
        if (c.expected == ERROR_INVALID_ADDRESS) {
            EXPECT_EQ(Device().Log().Controls().size(), sentBefore);
            EXPECT_EQ(Image(), imageBefore);
        }
    }
    EXPECT_EQ(Sent(),
              "CTRL KD 40 10 0000 0000 0004 > 00 00 00 80\n"
              "CTRL KD 40 10 0000 0000 0004 > 00 00 00 01\n"
              "CTRL KD C0 11 0000 0000 0004 < 00 00 00 00\n"
              "CTRL KD C0 11 0000 0000 0004 < 00 00 00 00\n");
}

TEST_F(PortsTest, ConfigurationRefusesNilPointers) {
    AttachPorts(FourPortsWithTristates);
    uint8_t mask[1] = {0x0F}, data[4] = {1, 2, 3, 4}, tristates[1] = {0x01};
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
    };
    // Each row has exactly one nil pointer and otherwise usable buffers, so every pointer is shown
    // to be checked by itself.
    const std::vector<Case> cases = {
        {"DIO_Configure, no mask", [&] { return DIO_Configure(Slot, 0, nullptr, data); }},
        {"DIO_Configure, no data", [&] { return DIO_Configure(Slot, 0, mask, nullptr); }},
        {"DIO_ConfigureEx, no mask", [&] { return DIO_ConfigureEx(Slot, nullptr, data, tristates); }},
        {"DIO_ConfigureEx, no data", [&] { return DIO_ConfigureEx(Slot, mask, nullptr, tristates); }},
        {"DIO_ConfigureEx, no tristates", [&] { return DIO_ConfigureEx(Slot, mask, data, nullptr); }},
        {"DIO_ConfigurationQuery, no mask", [&] { return DIO_ConfigurationQuery(Slot, nullptr, tristates); }},
        {"DIO_ConfigurationQuery, no tristates", [&] { return DIO_ConfigurationQuery(Slot, mask, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(Sent(), "");
    // The data holds 1 to 4, so a call that stored any of it before refusing would leave a nonzero
    // image.
    EXPECT_EQ(Image(), Bytes(4, 0));
}

}  // namespace
