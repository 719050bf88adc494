// A bad caller buffer gives a result code, never a crash: 1359 where the
// operation copies it itself, 998 where the transfer does.
#include <functional>
#include <vector>

#include "common/InaccessiblePage.h"
#include "PortsFixture.h"

namespace {

TEST_F(PortsTest, BadCallerBufferGivesTheGuardsCode) {
    AttachPorts(FourPortsWithTristates);
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    uint8_t* bad = page.Bytes();
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t expected;
        const char* sent;
    };
    // The log shows when the bad pointer is touched. DIO_WriteAll copies from it before sending
    // anything. DIO_Read1 and DIO_Read8 first read all four ports and fail when storing the
    // result, so their request is logged. DIO_ReadAll hands the pointer to the transfer, which
    // fails without a log line.
    const std::vector<Case> cases = {
        {"DIO_WriteAll copies from it", [&] { return DIO_WriteAll(Slot, bad); }, ERROR_INTERNAL_ERROR, ""},
        {"DIO_Read1 stores through it", [&] { return DIO_Read1(Slot, 0, bad); }, ERROR_INTERNAL_ERROR,
         "CTRL KD C0 11 0000 0000 0004 < 00 00 00 00\n"},
        {"DIO_Read8 stores through it", [&] { return DIO_Read8(Slot, 0, bad); }, ERROR_INTERNAL_ERROR,
         "CTRL KD C0 11 0000 0000 0004 < 00 00 00 00\n"},
        {"DIO_ReadAll reads into it", [&] { return DIO_ReadAll(Slot, bad); }, ERROR_NOACCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent() returns all requests so far, so the log must start empty for each case.
        Device().Log().Clear();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(Sent(), c.sent);
    }
    // The copy that failed in DIO_WriteAll left no bytes in the output image.
    EXPECT_EQ(Image(), Bytes(4, 0));
}

}  // namespace
