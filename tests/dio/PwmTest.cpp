// The PWM record travels whole: divisor, every data byte, the count last.
#include "ExtendedDigitalFixture.h"

namespace tarqen::test {
namespace {

using PwmTest = ExtendedDigitalTest;

TEST_F(PwmTest, SetAllSendsDivisorDataAndCount) {
    struct Case {
        uint32_t size;
        uint32_t sizeAfter;
        const char* sent;
    };
    // The record has a fixed 18 bytes (0x12): the divisor, 16 data bytes padded with zeros, and a
    // count of byte pairs. 16 bytes give the count 8. With 5 bytes the odd one is dropped: four
    // are sent, the count is 2 and the caller's size becomes 4.
    const Case cases[] = {
        {16, 16, "CTRL KD 40 3C 0000 0071 0012 > 9C 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 08\n"},
        {5, 4, "CTRL KD 40 3C 0000 0071 0012 > 9C 01 02 03 04 00 00 00 00 00 00 00 00 00 00 00 00 02\n"},
        {0, 0, "CTRL KD 40 3C 0000 0071 0012 > 9C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        uint8_t divisor = 0x9C;
        Bytes data = Counting(c.size);
        uint32_t size = c.size;
        EXPECT_EQ(DIO_PWM_SetAll(Slot, &divisor, data.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(Sent(), c.sent);
    }
}

// One byte over the 16 the record holds is refused before anything is sent, and the size is not
// lowered to fit.
TEST_F(PwmTest, MoreThan16BytesAnswers24) {
    uint8_t divisor = 1;
    Bytes data = Counting(17);
    uint32_t size = 17;
    EXPECT_EQ(DIO_PWM_SetAll(Slot, &divisor, data.data(), &size), ERROR_BAD_LENGTH);
    EXPECT_EQ(size, 17u);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
}  // namespace tarqen::test
