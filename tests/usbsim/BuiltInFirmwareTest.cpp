// The requests every simulated device answers itself, through the WinUSB face.
#include <vector>

#include "usbsim/UsbSimTest.h"

namespace usbsim::test {
namespace {

// Each test starts with one device bound to WinUSB and an open connection to it. In and Out send
// vendor requests over that connection and leave the error of the latest one in error_, so a test
// must read error_ before it sends another request.
class BuiltInFirmware : public UsbSimTest {
protected:
    void SetUp() override {
        UsbSimTest::SetUp();
        device_ = SimBus::Instance().Attach(BareProduct, Binding::WinUSB);
        connection_ = Open(device_);
    }

    // A vendor IN request's reply, or nullopt with `error_` set when it fails.
    std::optional<Bytes> In(uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
        // The buffer starts at the full requested length and is cut afterwards to the count
        // reported, so comparing the result with a Bytes value checks the reply's length as well
        // as its content.
        Bytes buffer(length);
        FaceResult result = WinUsbControl(*connection_, {0xC0, request, value, index, length}, buffer.data(), length);
        error_ = result.error;
        if (!result.ok) return std::nullopt;
        buffer.resize(result.bytes);
        return buffer;
    }
    // The length field follows from the data, so an empty list gives a request with no data stage,
    // as the sector erase uses.
    bool Out(uint8_t request, uint16_t value, uint16_t index, Bytes data) {
        auto length = static_cast<uint16_t>(data.size());
        FaceResult result = WinUsbControl(*connection_, {0x40, request, value, index, length}, data.data(), length);
        error_ = result.error;
        return result.ok;
    }

    std::shared_ptr<SimDevice> device_;
    std::shared_ptr<Connection> connection_;
    uint32_t error_ = 0;
};

TEST_F(BuiltInFirmware, DeviceDescriptorCarriesTheProductId) {
    // In the standard layout 0x51, 0x7A is vendor 0x7A51 and 0xFF, 0x80 is product 0x80FF, low
    // byte first. The 2 near the end is the index of the product name's string descriptor, which
    // the next test reads.
    const Bytes expected = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x51, 0x7A, 0xFF, 0x80, 0, 0, 0, 2, 0, 1};
    EXPECT_EQ(In(0x06, 0x0100, 0, 18), expected);  // the vendor form the driver path uses
    Bytes standard(18);
    FaceResult result = WinUsbGetDescriptor(*connection_, 1, 0, 0x0409, standard.data(), 18);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(standard, expected);
    EXPECT_EQ(In(0x06, 0x0100, 0, 8), Bytes(expected.begin(), expected.begin() + 8));  // cut to wLength
}

TEST_F(BuiltInFirmware, ProductNameIsStringDescriptorTwo) {
    device_->SetProductName(u"AI-\u00C916");
    // The first byte counts the whole descriptor: 2 header bytes and 6 UTF-16 characters of 2
    // bytes make 14. The capital E with acute is one unit, 0xC9 0x00.
    const Bytes expected = {14, 3, 'A', 0, 'I', 0, '-', 0, 0xC9, 0, '1', 0, '6', 0};
    EXPECT_EQ(In(0x06, 0x0302, 0, 64), expected);
    // The length byte stays 14 although only 2 bytes are returned, which tells a host how much to
    // ask for next.
    EXPECT_EQ(In(0x06, 0x0302, 0, 2), (Bytes{14, 3}));  // the length query a host makes first
}

TEST_F(BuiltInFirmware, EepromReadsAndWritesWithTheSerialNumberAt1DF8) {
    const Bytes firstSerial = {1, 0, 0, 0, 0, 0, 0, 0x40};  // 0x4000000000000001, little-endian
    EXPECT_EQ(In(0xA2, SimDevice::SerialNumberAddress, 0, 8), firstSerial);
    // Serial numbers go up by one per attached device: the fixture's device ends in 1, so this
    // second one ends in 2.
    EXPECT_EQ(SimBus::Instance().Attach(BareProduct)->ReadEeprom(SimDevice::SerialNumberAddress, 1), Bytes{2});

    device_->SetSerialNumber(0x1122334455667788);
    EXPECT_EQ(In(0xA2, 0x1DF8, 0, 8), (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    ASSERT_TRUE(Out(0xA2, 0x0004, 0, {0xCA, 0xFE}));
    // Reading from one byte before the write to one byte after it shows that both neighbours keep
    // the erased value 0xFF.
    EXPECT_EQ(device_->ReadEeprom(0x0003, 4), (Bytes{0xFF, 0xCA, 0xFE, 0xFF}));
    // The end of the 8 KiB: writes past it are dropped, reads past it are erased bytes.
    ASSERT_TRUE(Out(0xA2, 0x1FFF, 0, {0x01, 0x02}));
    EXPECT_EQ(In(0xA2, 0x1FFF, 0, 3), (Bytes{0x01, 0xFF, 0xFF}));
}

TEST_F(BuiltInFirmware, FeatureQueryAnswersTheConfiguredReply) {
    // Eight bytes are asked for and three come back: a reply shorter than the request succeeds and
    // is not padded.
    EXPECT_EQ(In(0xA3, 0, 0, 8), (Bytes{0x03, 0x00, 0x02}));
    device_->SetFirmwareFeatureReply({0x07});
    EXPECT_EQ(In(0xA3, 0, 0, 8), Bytes{0x07});
}

TEST_F(BuiltInFirmware, FlashIsAddressedByBankAndWordAndErasedBySector) {
    // wValue is the word address, wIndex the 128 KiB bank, for reads and writes alike.
    ASSERT_TRUE(Out(0xB5, 0x0010, 1, {0x12, 0x34}));
    // Bank 1 starts at byte 0x20000 and word 0x0010 is byte 0x20 within it, hence 0x20020.
    EXPECT_EQ(device_->ReadFlash(0x20020, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(In(0xB5, 0x0010, 1, 2), (Bytes{0x12, 0x34}));
    // The same word in bank 0 is still erased, so the bank number is not ignored.
    EXPECT_EQ(In(0xB5, 0x0010, 0, 2), (Bytes{0xFF, 0xFF}));
    // Word 0x0008 is byte 0x10. A single byte may be written; the other half of the word stays
    // 0xFF.
    ASSERT_TRUE(Out(0xB5, 0x0008, 0, {0x56}));
    EXPECT_EQ(In(0xB5, 0x0008, 0, 2), (Bytes{0x56, 0xFF}));
    ASSERT_TRUE(Out(0xFC, 0, 2, {}));  // sector 2: 0x20000-0x2FFFF
    EXPECT_EQ(device_->ReadFlash(0x20020, 2), (Bytes{0xFF, 0xFF}));
    // The byte in sector 0 outlives the erase of sector 2.
    EXPECT_EQ(device_->ReadFlash(0x10, 1), Bytes{0x56});
    // Sectors are 64 KiB, so sector 32 would start at 0x200000, the first byte after the flash; 31
    // is the last valid one.
    EXPECT_FALSE(Out(0xFC, 0, 32, {}));  // past the 2 MiB
    EXPECT_EQ(error_, error::GenFailure);
}

TEST_F(BuiltInFirmware, UnknownRequestsAndWrongDirectionsStall) {
    struct Case {
        const char* what;
        uint8_t requestType, request;
    };
    // The second and third cases use request numbers the device does know, so it must check
    // direction and type as well as the number.
    for (const Case& c : {Case{"unknown request", 0xC0, 0x42}, Case{"feature query as OUT", 0x40, 0xA3},
                          Case{"class request type", 0xA1, 0xA2}}) {
        Bytes buffer(4);
        FaceResult result = WinUsbControl(*connection_, {c.requestType, c.request, 0, 0, 4}, buffer.data(), 4);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.error, error::GenFailure) << c.what;
    }
}

}  // namespace
}  // namespace usbsim::test
