// Offline words: the 32-bit address split over wValue and wIndex, the word
// little-endian, on any product.
#include <string>
#include <vector>

#include "common/InaccessiblePage.h"
#include "core/ControlsFixture.h"

namespace tarqen::test {
namespace {

using usbsim::ControlReply;

// Fills the caller's word beforehand, so that a test can tell a stored value from one left alone.
constexpr uint16_t UntouchedWord = 0x5A5A;

class OfflineWordsTest : public ControlsFixture {
protected:
    void SetUp() override {
        ControlsFixture::SetUp();
        Open(PlainProduct);
    }
};

// The address is split without halving or a range check: 0x80000001 puts 0x0001 in wValue and
// 0x8000 in wIndex, and even 0xFFFFFFFF is sent.
TEST_F(OfflineWordsTest, WriteSendsTheAddressHalvesAndTheWordLowByteFirst) {
    Answer(VR_Offline, ControlReply::Ack());
    struct Write {
        uint32_t address;
        uint16_t value;
        std::string sent;
    };
    const std::vector<Write> writes = {{0x00020010, 0x1234, "CTRL KD 40 50 0010 0002 0002 > 34 12\n"},
                                       {0xFFFFFFFF, 0xFFFF, "CTRL KD 40 50 FFFF FFFF 0002 > FF FF\n"},
                                       {0, 0, "CTRL KD 40 50 0000 0000 0002 > 00 00\n"},
                                       {0x80000001, 0x00FF, "CTRL KD 40 50 0001 8000 0002 > FF 00\n"}};
    for (const auto& w : writes) {
        EXPECT_EQ(TARQEN_OfflineWrite1(0, w.address, w.value), ERROR_SUCCESS);
        EXPECT_EQ(Sent(), w.sent);
    }
}

TEST_F(OfflineWordsTest, ReadStoresTheWord) {
    Answer(VR_Offline, ControlReply::Ack({0xCD, 0xAB}));
    uint16_t value = UntouchedWord;
    EXPECT_EQ(TARQEN_OfflineRead1(0, 0x8001ABCD, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0xABCD);
    EXPECT_EQ(Sent(), "CTRL KD C0 50 ABCD 8001 0002 < CD AB\n");
}

// The device answers one byte of the two asked for. That counts as success, and the high byte
// becomes 0 instead of keeping 0x5A from the caller's word.
TEST_F(OfflineWordsTest, AShortReadReplyIsStoredWithTheHighByteZero) {
    Answer(VR_Offline, ControlReply::Ack({0x7F}));
    uint16_t value = UntouchedWord;
    EXPECT_EQ(TARQEN_OfflineRead1(0, 1, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0x007F);
}

// Both directions hand on the device's error code, logged as 21. The word is stored only after a
// successful transfer, so the caller's value survives a failed read.
TEST_F(OfflineWordsTest, FailuresReturnTheTransferCodeAndLeaveTheWordAlone) {
    Answer(VR_Offline, ControlReply::Fail(DeviceNotReady));
    uint16_t value = UntouchedWord;
    EXPECT_EQ(TARQEN_OfflineRead1(0, 2, &value), DeviceNotReady);
    EXPECT_EQ(value, UntouchedWord);
    EXPECT_EQ(TARQEN_OfflineWrite1(0, 2, 0x0102), DeviceNotReady);
    EXPECT_EQ(Sent(), "CTRL KD C0 50 0002 0000 0002 FAIL 21\nCTRL KD 40 50 0002 0000 0002 > 02 01 FAIL 21\n");
}

TEST_F(OfflineWordsTest, ABadWordPointerAnswers998AfterTheReadANilOne87Before) {
    Answer(VR_Offline, ControlReply::Ack({1, 2}));
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    EXPECT_EQ(TARQEN_OfflineRead1(0, 0, reinterpret_cast<uint16_t*>(page.Bytes())), ERROR_NOACCESS);
    EXPECT_EQ(TARQEN_OfflineRead1(0, 0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "CTRL KD C0 50 0000 0000 0002 < 01 02\n");
}

}  // namespace
}  // namespace tarqen::test
