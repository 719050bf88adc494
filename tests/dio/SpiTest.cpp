// SPI register writes and reads: the register and address share wIndex.
#include <vector>

#include "common/InaccessiblePage.h"
#include "PortsFixture.h"

namespace {

constexpr uint16_t SpiPort = 0x800C;
constexpr uint16_t NoSpiPort = 0x8001;
constexpr uint8_t SpiWriteRequest = 0xC0;
constexpr uint8_t SpiReadRequest = 0xC1;
constexpr uint8_t Untouched = 0x77;

// The SPI device is attached before each test body. The test that needs a device without the port
// derives from PortsTest instead.
class SpiTest : public PortsTest {
protected:
    void SetUp() override {
        PortsTest::SetUp();
        AttachPorts(SpiPort);
    }
};

TEST_F(SpiTest, WriteCarriesValueInWValueAndRegisterAndAddressInWIndex) {
    ReplyTo(SpiWriteRequest, {});
    struct Case {
        uint8_t address, reg, value;
        const char* sent;
    };
    // The address is the high byte of wIndex and the register the low one: address 2 and register
    // 0x10 give 0210. The value 0x80 has to arrive as 0080, without sign extension, and the write
    // has no data stage.
    const std::vector<Case> cases = {
        {2, 0x10, 0xAB, "CTRL KD 40 C0 00AB 0210 0000\n"},
        {0, 0, 0, "CTRL KD 40 C0 0000 0000 0000\n"},
        {0xFF, 0x01, 0x80, "CTRL KD 40 C0 0080 FF01 0000\n"},
    };
    for (const auto& c : cases) {
        Device().Log().Clear();
        EXPECT_EQ(DIO_SPI_Write(Slot, c.address, c.reg, c.value), ERROR_SUCCESS);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(SpiTest, ReadStoresTheByteTheDeviceReturned) {
    struct Case {
        const char* name;
        Bytes reply;
        uint8_t expected;
        const char* sent;
    };
    const std::vector<Case> cases = {
        {"one byte", {0x5A}, 0x5A, "CTRL KD C0 C1 0000 0210 0001 < 5A\n"},
        // The count received is not checked: nothing received reads as 0.
        {"no byte", {}, 0x00, "CTRL KD C0 C1 0000 0210 0001\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the scripts first keeps the reply of the case before from answering this one.
        Device().ClearScripts();
        Device().Log().Clear();
        ReplyTo(SpiReadRequest, c.reply);
        // 0x77 differs from both expected results, so the 0 of the empty reply is seen to be
        // stored and not left over.
        uint8_t value = Untouched;
        EXPECT_EQ(DIO_SPI_Read(Slot, 2, 0x10, &value), ERROR_SUCCESS);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(SpiTest, FailedRequestGivesItsCodeAndLeavesTheValue) {
    FailRequest(SpiWriteRequest);
    FailRequest(SpiReadRequest);
    // One variable serves as the witness that a failed read stores nothing, not even a 0.
    uint8_t value = Untouched;
    EXPECT_EQ(DIO_SPI_Write(Slot, 1, 2, 3), DeviceNotReady);
    EXPECT_EQ(DIO_SPI_Read(Slot, 1, 2, &value), DeviceNotReady);
    EXPECT_EQ(value, Untouched);
}

TEST_F(SpiTest, BadValuePointerGives998AfterTheReadANilOne87Before) {
    ReplyTo(SpiReadRequest, {0x5A});
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    struct Case {
        uint8_t* pValue;
        uint32_t expected;
        const char* sent;
    };
    // A null pointer is refused before any transfer, so its log is empty. An unwritable one is
    // noticed only when the byte is stored: the request has already gone out and its 5A appears in
    // the log.
    for (const Case& c : {Case{page.Bytes(), ERROR_NOACCESS, "CTRL KD C0 C1 0000 0001 0001 < 5A\n"},
                          Case{nullptr, ERROR_INVALID_PARAMETER, ""}}) {
        Device().Log().Clear();
        EXPECT_EQ(DIO_SPI_Read(Slot, 0, 1, c.pValue), c.expected);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(PortsTest, SpiOnDeviceWithoutSpiPortGives1349AndSendsNothing) {
    AttachPorts(NoSpiPort);
    uint8_t value = Untouched;
    EXPECT_EQ(DIO_SPI_Write(Slot, 1, 2, 3), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(DIO_SPI_Read(Slot, 1, 2, &value), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(value, Untouched);
    // The missing port is found before a request is built, so even the read leaves no trace in the
    // log.
    EXPECT_EQ(Sent(), "");
}

}  // namespace
