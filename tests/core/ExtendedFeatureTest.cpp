// The framing every extended-feature sender shares: the firmware test first,
// then request 0x3C with the sub-command in wIndex, on both transfer paths.
#include <utility>
#include <vector>

#include "common/ExtendedFeatureFixture.h"
#include "common/InaccessiblePage.h"
#include "core/ExtendedFeature.h"

namespace tarqen::test {
namespace {

TEST_F(ExtendedFeatureTest, OpenFirmware20DeviceAsksUntilTheFirmwareHasTheFeatureSet) {
    AttachDevice();
    DowngradeFirmware();
    // The index is passed by reference: the call replaces the placeholder by the real slot number,
    // even when it then reports that the firmware lacks the features.
    uint32_t index = TARQEN_FIRST_DEVICE;
    EXPECT_EQ(OpenFirmware20Device(index), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(index, Slot);
    EXPECT_EQ(Sent(), OlderFirmwareQuery);

    Device().SetFirmwareFeatureReply({0x03, 0x00, 0x02});
    EXPECT_EQ(OpenFirmware20Device(index), ERROR_SUCCESS);
    EXPECT_EQ(OpenFirmware20Device(index), ERROR_SUCCESS);
    // Two successful calls produce a single query. A positive answer is remembered, whereas after
    // the negative one above the firmware was asked again.
    EXPECT_EQ(Sent(), "CTRL KD C0 A3 8000 0001 0003 < 03 00 02\n");
}

// The parameter pairs a binding with the log line expected on its path; the two lines differ only
// in the KD or WU mark.
class SendExtendedFeatureTest : public ExtendedFeatureTest,
                                public ::testing::WithParamInterface<std::pair<Binding, const char*>> {};

TEST_P(SendExtendedFeatureTest, FramesTheSubCommandInWIndex) {
    AttachDevice(0x8008, GetParam().first);
    const uint8_t payload[] = {0x0A, 0x0B};
    EXPECT_EQ(SendExtendedFeature(Slot, SubCommand::GlobalTickRate, 0x1234, 2, payload), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), GetParam().second);
    // The model sees the same request from the firmware's side: value, sub-command, and the
    // payload 0x0A 0x0B as 10 and 11.
    EXPECT_EQ(Firmware().Commands(), (std::vector<usbsim::ExtendedFeaturesModel::Command>{{0x1234, 0x8001, {10, 11}}}));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, SendExtendedFeatureTest,
                         ::testing::Values(std::pair{Binding::KernelDriver, "CTRL KD 40 3C 1234 8001 0002 > 0A 0B\n"},
                                           std::pair{Binding::WinUSB, "CTRL WU 40 3C 1234 8001 0002 > 0A 0B\n"}));

TEST_F(ExtendedFeatureTest, ReadCallerTableChecksTheSizeBeforeTheBuffer) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    const Bytes data = {1, 2, 3, 4};
    struct Case {
        const void* pData;
        uint32_t size;
        uint32_t result;
        Bytes table;
    };
    // The limit is 4 bytes. With the inaccessible page, size 5 gives the length error and size 4
    // the access error, which proves the order of the checks. A null pointer is fine with size 0,
    // as nothing is read.
    for (const auto& c : {Case{data.data(), 4, ERROR_SUCCESS, data}, Case{data.data(), 5, ERROR_BAD_LENGTH, {}},
                          Case{page.Bytes(), 5, ERROR_BAD_LENGTH, {}}, Case{page.Bytes(), 4, ERROR_NOACCESS, {}},
                          Case{nullptr, 0, ERROR_SUCCESS, {}}}) {
        std::vector<uint8_t> table;
        EXPECT_EQ(ReadCallerTable(c.pData, &c.size, 4, table), c.result) << c.size;
        // The table is compared only after success; its content after a failure is left open.
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(table, c.table);
        }
    }
}

}  // namespace
}  // namespace tarqen::test
