// The latch reply holds sets C, A and B of DIOBytes bytes each; the caller's
// three buffers get their set's first bytes only when all three sets arrived.
#include "ExtendedDigitalFixture.h"

namespace tarqen::test {
namespace {

using LatchTest = ExtendedDigitalTest;

// The replies below hold bytes from 1 to 12, so this value marks a byte that was not copied.
constexpr uint8_t Untouched = 0xEE;

// A caller's 6-byte buffer after `set` was copied to its start.
Bytes Filled(Bytes set) {
    // The added bytes state that nothing past the copied set was written: {5, 6} becomes 05 06 EE
    // EE EE EE.
    set.resize(6, Untouched);
    return set;
}

TEST_F(LatchTest, SetDivisorIsOneByte) {
    uint8_t divisor = 0x21;
    EXPECT_EQ(DIO_Latch_SetDivisor(Slot, &divisor), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 3C 0000 0063 0001 > 21\n");
}

TEST_F(LatchTest, ResetReadsAllThreeSetsAndIgnoresAShortReply) {
    // Two of twelve bytes are enough here because a reset drops the data. DIO_Latch_Read refuses a
    // short reply with ERROR_INVALID_DATA.
    Firmware().SetLatchReply({1, 2});
    EXPECT_EQ(DIO_Latch_Reset(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD C0 14 0000 0000 000C < 01 02\n");
}

TEST_F(LatchTest, ReadCopiesEachSetUpToTheRoomAndReportsThePortCount) {
    // With four bytes to a set, C gets 1 to 4, A gets 5 to 8 and B gets 9 to 12.
    Firmware().SetLatchReply(Counting(12));
    struct Case {
        uint32_t room;
        Bytes a, b, c;
    };
    // Room for 2 takes the first two bytes of each set. Room for 6 still takes four, since a set
    // has no more, and the last two bytes of each buffer stay as they were.
    for (const auto& c : {Case{2, {5, 6}, {9, 10}, {1, 2}}, Case{6, {5, 6, 7, 8}, {9, 10, 11, 12}, {1, 2, 3, 4}}}) {
        SCOPED_TRACE(c.room);
        Bytes a(6, Untouched), b(6, Untouched), cc(6, Untouched);
        uint32_t size = c.room;
        EXPECT_EQ(DIO_Latch_Read(Slot, a.data(), b.data(), cc.data(), &size), ERROR_SUCCESS);
        // The size comes back as the port count and not as the bytes stored: it is 4 even when the
        // room was 2.
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(a, Filled(c.a));
        EXPECT_EQ(b, Filled(c.b));
        EXPECT_EQ(cc, Filled(c.c));
        EXPECT_EQ(Sent(), "CTRL KD C0 14 0000 0000 000C < " + usbsim::HexBytes(Counting(12)) + "\n");
    }
}

TEST_F(LatchTest, AShortOrFailedReadLeavesTheCallersBuffers) {
    struct Case {
        const char* name;
        usbsim::ControlReply reply;
        uint32_t result;
    };
    // Eleven bytes contain sets C and A whole and lack just the last byte of B, yet not even the
    // complete sets are handed over.
    const Case cases[] = {{"11 bytes", usbsim::ControlReply::Ack(Counting(11)), ERROR_INVALID_DATA},
                          {"failed", usbsim::ControlReply::Fail(ERROR_NOT_READY), ERROR_NOT_READY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(VR_DIOLatchRead, c.reply);
        Bytes a(4, Untouched), b(4, Untouched), cc(4, Untouched);
        uint32_t size = 2;  // not the port count, so a store of it would show
        EXPECT_EQ(DIO_Latch_Read(Slot, a.data(), b.data(), cc.data(), &size), c.result);
        EXPECT_EQ(size, 2u);
        EXPECT_EQ(a, Bytes(4, Untouched));
        EXPECT_EQ(b, Bytes(4, Untouched));
        EXPECT_EQ(cc, Bytes(4, Untouched));
    }
}

using NoPortsTest = ExtendedFeatureTest;

// With no ports the three sets are empty, so a reply without data is complete and the calls
// succeed. The size drops from 1 to 0, and one byte can stand for all the buffers because nothing
// is stored in it.
TEST_F(NoPortsTest, LatchAndDebounceReadsSendNoData) {
    AttachDevice(NoPortsProduct);
    uint8_t byte = Untouched;
    uint32_t size = 1;
    EXPECT_EQ(DIO_Latch_Reset(Slot), ERROR_SUCCESS);
    EXPECT_EQ(DIO_Latch_Read(Slot, &byte, &byte, &byte, &size), ERROR_SUCCESS);
    EXPECT_EQ(DIO_Deb_ReadAll(Slot, &byte), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(byte, Untouched);
    // The requests still go out, with a length of 0.
    EXPECT_EQ(Sent(),
              "CTRL KD C0 14 0000 0000 0000\n"
              "CTRL KD C0 14 0000 0000 0000\n"
              "CTRL KD C0 15 0000 0000 0000\n");
}

}  // namespace
}  // namespace tarqen::test
