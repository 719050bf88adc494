// The automap, PWM, latch and debounce operations test the firmware first,
// and a bad caller buffer gives 998 (data) or 1359 (a size) with nothing sent.
#include <functional>
#include <vector>

#include "common/InaccessiblePage.h"
#include "ExtendedDigitalFixture.h"

namespace tarqen::test {
namespace {

using ExtendedGuardsTest = ExtendedDigitalTest;

// One guarded call. The closure delays the call until the loop runs it under its name. It captures
// the locals of the test by reference, so it must run while they are in scope.
struct Call {
    const char* name;
    std::function<uint32_t()> call;
    uint32_t expected;
};

TEST_F(ExtendedGuardsTest, FirmwareWithoutTheFeatureSetAnswers50ToAllTen) {
    DowngradeFirmware();
    // These buffers and values are all readable and writable, which leaves the firmware as the
    // reason for a refusal.
    Bytes a(4), b(4), c(4);
    uint32_t size = 4;
    uint16_t entry = 1;
    uint8_t divisor = 1;
    const std::vector<Call> calls = {
        {"ClearTable", [&] { return DIO_Automap_ClearTable(Slot); }, ERROR_NOT_SUPPORTED},
        {"SetTable", [&] { return DIO_Automap_SetTable(Slot, a.data(), &size); }, ERROR_NOT_SUPPORTED},
        {"AddEntry", [&] { return DIO_Automap_AddEntry(Slot, &entry); }, ERROR_NOT_SUPPORTED},
        {"SetTickDivisor", [&] { return DIO_Automap_SetTickDivisor(Slot, &divisor); }, ERROR_NOT_SUPPORTED},
        {"PWM_SetAll", [&] { return DIO_PWM_SetAll(Slot, &divisor, a.data(), &size); }, ERROR_NOT_SUPPORTED},
        {"Latch_SetDivisor", [&] { return DIO_Latch_SetDivisor(Slot, &divisor); }, ERROR_NOT_SUPPORTED},
        {"Latch_Reset", [&] { return DIO_Latch_Reset(Slot); }, ERROR_NOT_SUPPORTED},
        {"Latch_Read", [&] { return DIO_Latch_Read(Slot, a.data(), b.data(), c.data(), &size); }, ERROR_NOT_SUPPORTED},
        {"Deb_SetConfig", [&] { return DIO_Deb_SetConfig(Slot, a.data(), &size); }, ERROR_NOT_SUPPORTED},
        {"Deb_ReadAll", [&] { return DIO_Deb_ReadAll(Slot, a.data()); }, ERROR_NOT_SUPPORTED},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.call(), call.expected);
        // The same text is expected after all ten calls, so none of them adds a request of its own
        // once the firmware has been found too old.
        EXPECT_EQ(Sent(), OlderFirmwareQuery);
    }
}

TEST_F(ExtendedGuardsTest, BadCallerBuffersGiveTheirCodesAndSendNothing) {
    InaccessiblePage page;
    // The rows below pass this page's address on, so the test must stop here if the page could not
    // be mapped.
    ASSERT_TRUE(page.Mapped());
    uint8_t* bad = page.Bytes();
    // The same bad address serves as a size pointer, to tell the code for a size from the code for
    // data.
    auto* badSize = reinterpret_cast<uint32_t*>(bad);
    Bytes a(4), b(4), c(4);
    uint32_t size = 4;
    uint8_t divisor = 1;
    // Each row has exactly one bad argument and good ones elsewhere, so the code belongs to that
    // argument. A divisor or a table entry counts as data and gives ERROR_NOACCESS. A size pointer
    // gives ERROR_INTERNAL_ERROR, as the two PWM_SetAll rows for data and size show side by side.
    const std::vector<Call> calls = {
        {"SetTable data", [&] { return DIO_Automap_SetTable(Slot, bad, &size); }, ERROR_NOACCESS},
        {"SetTable size", [&] { return DIO_Automap_SetTable(Slot, a.data(), badSize); }, ERROR_INTERNAL_ERROR},
        {"AddEntry", [&] { return DIO_Automap_AddEntry(Slot, reinterpret_cast<uint16_t*>(bad)); }, ERROR_NOACCESS},
        {"SetTickDivisor", [&] { return DIO_Automap_SetTickDivisor(Slot, bad); }, ERROR_NOACCESS},
        {"PWM_SetAll data", [&] { return DIO_PWM_SetAll(Slot, &divisor, bad, &size); }, ERROR_NOACCESS},
        {"PWM_SetAll divisor", [&] { return DIO_PWM_SetAll(Slot, bad, a.data(), &size); }, ERROR_NOACCESS},
        {"PWM_SetAll size", [&] { return DIO_PWM_SetAll(Slot, &divisor, a.data(), badSize); }, ERROR_INTERNAL_ERROR},
        {"Latch_SetDivisor", [&] { return DIO_Latch_SetDivisor(Slot, bad); }, ERROR_NOACCESS},
        {"Latch_Read latch B", [&] { return DIO_Latch_Read(Slot, a.data(), bad, c.data(), &size); }, ERROR_NOACCESS},
        {"Latch_Read size", [&] { return DIO_Latch_Read(Slot, a.data(), b.data(), c.data(), badSize); },
         ERROR_INTERNAL_ERROR},
        {"Deb_SetConfig data", [&] { return DIO_Deb_SetConfig(Slot, bad, &size); }, ERROR_NOACCESS},
        {"Deb_SetConfig size", [&] { return DIO_Deb_SetConfig(Slot, a.data(), badSize); }, ERROR_INTERNAL_ERROR},
        {"Deb_ReadAll", [&] { return DIO_Deb_ReadAll(Slot, bad); }, ERROR_NOACCESS},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.call(), call.expected);
        // The bad pointer has to be noticed before the operation's request goes out, also where
        // the buffer is meant for the reply, as in Deb_ReadAll and Latch_Read.
        EXPECT_EQ(Sent(), "");
        // The rows share this size, so a later row starts from 4 only if the earlier ones left it
        // alone.
        EXPECT_EQ(size, 4u);
    }
}

}  // namespace
}  // namespace tarqen::test
