// The debounce configuration goes out as the caller gave it, up to 1024
// bytes; the debounced read changes only the bytes the reply carried.
#include "ExtendedDigitalFixture.h"

namespace tarqen::test {
namespace {

using DebounceTest = ExtendedDigitalTest;

TEST_F(DebounceTest, SetConfigSendsUpTo1024BytesUnchanged) {
    struct Case {
        uint32_t size;
        uint32_t result;
    };
    // An empty configuration is still sent as a command, and 1024 is the last size accepted. At
    // 1025 the call answers ERROR_BAD_LENGTH and no command reaches the firmware.
    for (const auto& c : {Case{0, ERROR_SUCCESS}, Case{5, ERROR_SUCCESS}, Case{1024, ERROR_SUCCESS},
                          Case{1025, ERROR_BAD_LENGTH}}) {
        SCOPED_TRACE(c.size);
        // The counting bytes wrap after 255, so byte 256 is 0 and byte 257 is 1 again.
        Bytes config = Counting(c.size);
        uint32_t size = c.size;
        EXPECT_EQ(DIO_Deb_SetConfig(Slot, config.data(), &size), c.result);
        // The size goes in by pointer but comes back as given, even when it is refused.
        EXPECT_EQ(size, c.size);
        std::vector<Command> expected;
        if (c.result == ERROR_SUCCESS) expected.push_back({0, 0x51, config});
        EXPECT_EQ(Firmware().Commands(), expected);
        // Without this, the next case would also find the commands of this one.
        Firmware().ClearCommands();
    }
}

TEST_F(DebounceTest, ReadAllCopiesTheBytesReceived) {
    struct Case {
        Bytes reply;
        Bytes after;
    };
    // A reply of two bytes to a request for four is a success: the last two bytes of the buffer
    // keep 0xEE.
    for (const auto& c : {Case{{1, 2, 3, 4}, {1, 2, 3, 4}}, Case{{1, 2}, {1, 2, 0xEE, 0xEE}}}) {
        Firmware().SetDebounceReply(c.reply);
        Bytes data(4, 0xEE);
        EXPECT_EQ(DIO_Deb_ReadAll(Slot, data.data()), ERROR_SUCCESS);
        EXPECT_EQ(data, c.after);
        EXPECT_EQ(Sent(), "CTRL KD C0 15 0000 0000 0004 < " + usbsim::HexBytes(c.reply) + "\n");
    }
}

TEST_F(DebounceTest, AFailedReadLeavesTheCallersBuffer) {
    // A failed transfer passes its own code through to the caller.
    Answer(VR_DIODebRead, usbsim::ControlReply::Fail(ERROR_NOT_READY));
    Bytes data(4, 0xEE);
    EXPECT_EQ(DIO_Deb_ReadAll(Slot, data.data()), ERROR_NOT_READY);
    EXPECT_EQ(data, Bytes(4, 0xEE));
}

}  // namespace
}  // namespace tarqen::test
