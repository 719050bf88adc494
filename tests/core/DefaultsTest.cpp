// The stored defaults and the global tick: the guard word with every change
// of the stored defaults, size limits before anything is sent, the table
// read leaving the caller's bytes the reply did not reach, and the divisor.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "common/ExtendedFeatureFixture.h"
#include "common/InaccessiblePage.h"

namespace tarqen::test {
namespace {

using Command = usbsim::ExtendedFeaturesModel::Command;

class DefaultsTest : public ExtendedFeatureTest {
protected:
    // The device is attached with its log already cleared, so the first Sent() of a test holds
    // just that test's requests.
    void SetUp() override {
        ExtendedFeatureTest::SetUp();
        AttachDevice();
    }
};

// Bytes count up from 1 and wrap: index 254 holds 255, index 255 holds 0, index 256 holds 1 again.
// A shifted or truncated table therefore compares unequal.
Bytes Counting(size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    return bytes;
}

TEST_F(DefaultsTest, FirmwareWithoutTheFeatureSetAnswers50AndOnlyTheQueryIsSent) {
    DowngradeFirmware();
    Bytes table(8);
    uint32_t size = 8;
    double hz = 1000;
    const std::vector<std::function<uint32_t()>> calls = {
        [] { return TARQEN_SaveStateAsDefaults(Slot); },
        [] { return TARQEN_RestoreFactoryDefaults(Slot); },
        [&] { return TARQEN_SetDefaultsTable(Slot, table.data(), &size); },
        [&] { return TARQEN_GetDefaultsTable(Slot, table.data(), &size); },
        [&] { return TARQEN_SetGlobalTickRate(Slot, &hz); },
    };
    // A negative firmware answer is not remembered, so each call sends the query again. Sent()
    // empties the log on every pass, which leaves exactly one query line to compare.
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](), ERROR_NOT_SUPPORTED);
        EXPECT_EQ(Sent(), OlderFirmwareQuery);
    }
    EXPECT_EQ(size, 8u);
}

// The guard word DEFA travels in wValue; wIndex tells the two commands apart, 0010 to save and
// 0011 to restore. Neither carries data.
TEST_F(DefaultsTest, SaveAndRestoreCarryTheGuardWord) {
    EXPECT_EQ(TARQEN_SaveStateAsDefaults(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 3C DEFA 0010 0000\n");
    EXPECT_EQ(TARQEN_RestoreFactoryDefaults(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 3C DEFA 0011 0000\n");
}

TEST_F(DefaultsTest, AFailedRequestGivesItsCode) {
    Answer(VR_ExtendedFeature, usbsim::ControlReply::Fail(ERROR_NOT_READY));
    EXPECT_EQ(TARQEN_SaveStateAsDefaults(Slot), ERROR_NOT_READY);
    EXPECT_EQ(Sent(), "CTRL KD 40 3C DEFA 0010 0000 FAIL 21\n");
}

TEST_F(DefaultsTest, SetDefaultsTableSendsUpTo1024Bytes) {
    struct Case {
        uint32_t size;
        uint32_t result;
        std::vector<Command> sent;
    };
    // An empty table is still sent, as a command without data. 1024 bytes is the last size
    // accepted; 1025 is refused before any request.
    const std::vector<Case> cases = {
        {0, ERROR_SUCCESS, {{0xDEFA, 0x22, {}}}},
        {3, ERROR_SUCCESS, {{0xDEFA, 0x22, {1, 2, 3}}}},
        {1024, ERROR_SUCCESS, {{0xDEFA, 0x22, Counting(1024)}}},
        {1025, ERROR_BAD_LENGTH, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes table = Counting(c.size);
        uint32_t size = c.size;
        // The model keeps the commands of earlier cases, so only those added after this count
        // belong to the current one.
        const auto before = Firmware().Commands().size();
        EXPECT_EQ(TARQEN_SetDefaultsTable(Slot, table.data(), &size), c.result);
        const auto commands = Firmware().Commands();
        EXPECT_EQ(std::vector<Command>(commands.begin() + static_cast<long>(before), commands.end()), c.sent);
        EXPECT_EQ(size, c.size);
    }
    // The order of the cases matters: the refused 1025-byte table came last, so the firmware must
    // still hold the 1024 bytes of the case before it.
    EXPECT_EQ(Firmware().DefaultsTable(), Counting(1024));
}

// The request asks for the full room, 0x64 = 100 bytes, and the firmware holds 40. The size
// becomes 40 and the other 60 bytes keep their 0x11.
TEST_F(DefaultsTest, GetDefaultsTableFillsOnlyWhatTheReplyHeld) {
    Firmware().SetDefaultsTable(Bytes(40, 0xAB));
    Bytes table(100, 0x11);
    uint32_t size = 100;
    EXPECT_EQ(TARQEN_GetDefaultsTable(Slot, table.data(), &size), ERROR_SUCCESS);
    Bytes expected(100, 0x11);
    std::fill_n(expected.begin(), 40, 0xAB);
    EXPECT_EQ(table, expected);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(Sent(), "CTRL KD C0 3C 0000 0020 0064 < " + usbsim::HexBytes(Bytes(40, 0xAB)) + "\n");
}

TEST_F(DefaultsTest, GetDefaultsTableSizeLimits) {
    struct Case {
        uint32_t room;
        uint32_t result;
        uint32_t sizeAfter;
    };
    // The stored table is longer than the largest read allowed, so in the accepted cases the room
    // is what limits the reply. A room of 0 still sends a request, with wLength 0.
    Firmware().SetDefaultsTable(Counting(1100));
    for (const auto& c : {Case{0, ERROR_SUCCESS, 0}, Case{1024, ERROR_SUCCESS, 1024},
                          Case{1025, ERROR_BAD_LENGTH, 1025}}) {
        SCOPED_TRACE(c.room);
        Bytes table(c.room, 0x11);
        uint32_t size = c.room;
        EXPECT_EQ(TARQEN_GetDefaultsTable(Slot, table.data(), &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        const auto log = Device().Log().Controls();
        // Cleared before the early continue, so the next case never sees this one's requests.
        Device().Log().Clear();
        if (c.result != ERROR_SUCCESS) {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(table, Bytes(c.room, 0x11));
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].setup.wLength, c.room);
        EXPECT_EQ(table, Counting(c.room));
    }
}

TEST_F(DefaultsTest, AFailedTableReadLeavesTheCallersBytesAndSize) {
    Answer(VR_ExtendedFeature, usbsim::ControlReply::Fail(ERROR_NOT_READY));
    Bytes table(16, 0x5A);
    uint32_t size = 16;
    EXPECT_EQ(TARQEN_GetDefaultsTable(Slot, table.data(), &size), ERROR_NOT_READY);
    EXPECT_EQ(table, Bytes(16, 0x5A));
    EXPECT_EQ(size, 16u);
}

// The expected values follow from a 12 MHz base: 1000 Hz gives divisor 12000 = 0x2EE0, whose
// complement is 0xD11F. Halves round to even: 8 MHz gives 1.5 and sends 2, 4.8 MHz gives 2.5 and
// also sends 2, 24 MHz gives 0.5 and sends 0. Divisors are held within 0 to 65535, so 183.1 Hz
// (about 65538) sends 0x0000 and a negative rate sends 0xFFFF. Zero of either sign and NaN take
// the largest divisor.
TEST_F(DefaultsTest, SetGlobalTickRateSendsTheComplementOfTheNearestDivisor) {
    struct Case {
        double hz;
        uint16_t wValue;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {1000, 0xD11F},   {0, 0x0000},       {-0.0, 0x0000},    {183.1, 0x0000},   {1, 0x0000},
        {184, 0x013E},    {12e6, 0xFFFE},    {8e6, 0xFFFD},     {4.8e6, 0xFFFD},   {24e6, 0xFFFF},
        {1e9, 0xFFFF},    {-5, 0xFFFF},      {-infinity, 0xFFFF}, {infinity, 0xFFFF},
        {std::numeric_limits<double>::quiet_NaN(), 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        double hz = c.hz;
        EXPECT_EQ(TARQEN_SetGlobalTickRate(Slot, &hz), ERROR_SUCCESS);
        char expected[40];
        std::snprintf(expected, sizeof expected, "CTRL KD 40 3C %04X 8001 0000\n", c.wValue);
        EXPECT_EQ(Sent(), expected);
        // Compared as bytes because NaN never equals itself, and because == would not notice -0.0
        // turning into 0.0.
        EXPECT_TRUE(std::memcmp(&hz, &c.hz, sizeof hz) == 0);
    }
}

TEST_F(DefaultsTest, BadCallerBuffersGiveTheirCodesAndSendNothing) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    auto* badSize = reinterpret_cast<uint32_t*>(page.Bytes());
    auto* badHz = reinterpret_cast<double*>(page.Bytes());
    Bytes table(8);
    uint32_t size = 8;
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t expected;
    };
    // The code depends on which pointer is bad: an inaccessible table gives ERROR_NOACCESS, an
    // unreadable size or rate gives ERROR_INTERNAL_ERROR. Both must show up before a request goes
    // out.
    const std::vector<Case> cases = {
        {"set: table", [&] { return TARQEN_SetDefaultsTable(Slot, page.Bytes(), &size); }, ERROR_NOACCESS},
        {"set: size", [&] { return TARQEN_SetDefaultsTable(Slot, table.data(), badSize); }, ERROR_INTERNAL_ERROR},
        {"get: table", [&] { return TARQEN_GetDefaultsTable(Slot, page.Bytes(), &size); }, ERROR_NOACCESS},
        {"get: size", [&] { return TARQEN_GetDefaultsTable(Slot, table.data(), badSize); }, ERROR_INTERNAL_ERROR},
        {"tick: rate", [&] { return TARQEN_SetGlobalTickRate(Slot, badHz); }, ERROR_INTERNAL_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(Sent(), "");
    }
}

// The reply arrives, but storing it in the caller's table or size faults: the guard answers 1359.
TEST_F(DefaultsTest, AFaultStoringTheTableReplyGives1359) {
    Firmware().SetDefaultsTable(Counting(8));
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // The page needs write access just long enough to store the size. It is then made read-only,
    // so the call can read its arguments and send the request, and faults only when it writes the
    // reply back.
    ASSERT_EQ(mprotect(page.Bytes(), 4096, PROT_READ | PROT_WRITE), 0);
    auto* readOnlySize = reinterpret_cast<uint32_t*>(page.Bytes());
    // The offset keeps the table clear of the size stored at the start of the page.
    uint8_t* readOnlyTable = page.Bytes() + 64;
    *readOnlySize = 8;
    ASSERT_EQ(mprotect(page.Bytes(), 4096, PROT_READ), 0);
    Bytes table(8, 0x11);
    uint32_t size = 8;
    // Each pair has one read-only target and one ordinary one, so the two writes fault separately.
    const std::pair<void*, uint32_t*> cases[] = {{readOnlyTable, &size}, {table.data(), readOnlySize}};
    for (const auto& [pData, pDataSize] : cases) {
        EXPECT_EQ(TARQEN_GetDefaultsTable(Slot, pData, pDataSize), ERROR_INTERNAL_ERROR);
        EXPECT_EQ(Sent(), "CTRL KD C0 3C 0000 0020 0008 < " + usbsim::HexBytes(Counting(8)) + "\n");
    }
}

}  // namespace
}  // namespace tarqen::test
