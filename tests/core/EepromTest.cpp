// The custom EEPROM area: range checks, reads, and writes in pieces of 32 bytes.
#include <cstdint>
#include <vector>

#include "common/InaccessiblePage.h"
#include "core/Eeprom.h"
#include "core/MemoryFixture.h"

namespace tarqen::test {
namespace {

using CustomEEPROMTest = MemoryFixture;

// The order of the checks is what counts here: a bad range wins even over a device index that is
// itself out of range, and neither the size nor the device log changes.
TEST_F(CustomEEPROMTest, RangeChecksComeBeforeTheDevice) {
    struct Case {
        uint32_t device;
        uint32_t start;
        uint32_t size;
        uint32_t result;
    };
    // The start must lie below 256 even when no bytes are asked for, so start 256 with size 0
    // gives ERROR_SEEK. Then start plus size may not pass 256: 255 + 2 and 10 + 247 both make 257.
    // The size 0xFFFFFFFF must be refused too, so the sum must not be allowed to wrap.
    const Case cases[] = {
        {0, 256, 0, ERROR_SEEK},
        {OutOfRangeIndex, 256, 0, ERROR_SEEK},
        {0, 0xFFFFFFFF, 1, ERROR_SEEK},
        {0, 255, 2, ERROR_BAD_LENGTH},
        {OutOfRangeIndex, 0, 257, ERROR_BAD_LENGTH},
        {0, 10, 247, ERROR_BAD_LENGTH},
        {0, 0, 0xFFFFFFFF, ERROR_BAD_LENGTH},
    };
    auto device = Open(NoFlashProduct);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << " size " << c.size);
        uint32_t size = c.size;
        // Four bytes are enough for the huge sizes as well, because the calls are refused before
        // the buffer is used.
        uint8_t data[4] = {};
        EXPECT_EQ(CustomEEPROMRead(c.device, c.start, &size, data), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(CustomEEPROMWrite(c.device, c.start, c.size, data), c.result);
        EXPECT_EQ(TakeLog(*device), "");
    }
}

TEST_F(CustomEEPROMTest, ReadsFromCustomAddressPlus1E00) {
    auto device = Open(NoFlashProduct, Binding::WinUSB);
    // The pattern starts at 1 and rises by 7 modulo 256, so offset 255 holds 1 + 7 * 255 = 1786,
    // which is FA in its low byte.
    device->WriteEeprom(CustomEEPROMAddress, Pattern(CustomEEPROMSize, 1));
    struct Case {
        uint32_t device;
        uint32_t start;
        uint32_t size;
        const char* sent;
    };
    // The request value is 0x1E00 plus the start: 255 gives 1EFF. A read of no bytes is still
    // sent, with length 0.
    const Case cases[] = {
        {0, 255, 1, "CTRL WU C0 A2 1EFF 0000 0001 < FA\n"},
        {TARQEN_FIRST_DEVICE, 0, 3, "CTRL WU C0 A2 1E00 0000 0003 < 01 08 0F\n"},
        {0, 4, 0, "CTRL WU C0 A2 1E04 0000 0000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        uint32_t size = c.size;
        std::vector<uint8_t> data(c.size);
        EXPECT_EQ(CustomEEPROMRead(c.device, c.start, &size, data.data()), ERROR_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(data, device->ReadEeprom(static_cast<uint16_t>(CustomEEPROMAddress + c.start), c.size));
        EXPECT_EQ(TakeLog(*device), c.sent);
    }

    // The largest permitted read, start 0 with all 256 bytes, must pass the range check that
    // refuses 257.
    uint32_t size = CustomEEPROMSize;
    std::vector<uint8_t> area(size);
    EXPECT_EQ(CustomEEPROMRead(0, 0, &size, area.data()), ERROR_SUCCESS);
    EXPECT_EQ(area, Pattern(CustomEEPROMSize, 1));
}

TEST_F(CustomEEPROMTest, ShortReplyReportsTheBytesReceived) {
    auto device = Open(NoFlashProduct);
    // The device answers a request for four bytes with two. That counts as success, so the caller
    // learns of the shortfall only from the size written back.
    device->Script(usbsim::RequestMatch::Request(VR_EEPROM), {usbsim::ControlReply::Ack({0x12, 0x34})});
    uint32_t size = 4;
    uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(CustomEEPROMRead(0, 8, &size, data), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    // The 0xEE filler shows that the bytes past the reply are left as the caller had them.
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0x12, 0x34, 0xEE, 0xEE}));
}

TEST_F(CustomEEPROMTest, WritesGoInConsecutivePiecesOfAtMost32Bytes) {
    struct Case {
        uint32_t start;
        uint32_t size;
        std::vector<Request> sent;
    };
    // Each expected entry is value, index and length. For start 10 and size 100 the values rise by
    // 32 from 0x1E0A, and 100 - 3 * 32 leaves 4 bytes for the last piece. Pieces count from the
    // start address and are not aligned to multiples of 32. An empty write still sends one request
    // of length 0.
    const Case cases[] = {
        {10, 100, {{0x1E0A, 0, 32}, {0x1E2A, 0, 32}, {0x1E4A, 0, 32}, {0x1E6A, 0, 4}}},
        {0, 32, {{0x1E00, 0, 32}}},
        {0, 33, {{0x1E00, 0, 32}, {0x1E20, 0, 1}}},
        {224, 32, {{0x1EE0, 0, 32}}},
        {0,
         256,
         {{0x1E00, 0, 32},
          {0x1E20, 0, 32},
          {0x1E40, 0, 32},
          {0x1E60, 0, 32},
          {0x1E80, 0, 32},
          {0x1EA0, 0, 32},
          {0x1EC0, 0, 32},
          {0x1EE0, 0, 32}}},
        {255, 0, {{0x1EFF, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << " size " << c.size);
        // Each case needs unwritten memory: the case {0, 32} expects 0xFF at offset 32, which the
        // case {10, 100} before it has written.
        DeviceFixture::SetUp();
        auto device = Open(NoFlashProduct);
        const usbsim::Bytes data = Pattern(c.size, 3);
        EXPECT_EQ(CustomEEPROMWrite(0, c.start, c.size, data.data()), ERROR_SUCCESS);
        EXPECT_EQ(Requests(*device, VR_EEPROM), c.sent);
        EXPECT_EQ(device->ReadEeprom(static_cast<uint16_t>(CustomEEPROMAddress + c.start), c.size), data);
        // Nothing outside the range is touched.
        EXPECT_EQ(device->ReadEeprom(static_cast<uint16_t>(CustomEEPROMAddress + c.start + c.size), 1),
                  usbsim::Bytes{0xFF});
    }
}

TEST_F(CustomEEPROMTest, WriteStopsAtTheFirstFailingPiece) {
    auto device = Open(NoFlashProduct);
    // The failure is tied to the second piece, 0x1E0A + 32 = 0x1E2A.
    FailOnce(*device, {0x40, VR_EEPROM, 0x1E2A, 0}, DeviceNotReady);
    const usbsim::Bytes data = Pattern(100);
    EXPECT_EQ(CustomEEPROMWrite(0, 10, 100, data.data()), DeviceNotReady);
    EXPECT_EQ(Requests(*device, VR_EEPROM), (std::vector<Request>{{0x1E0A, 0, 32}, {0x1E2A, 0, 32}}));
    // There is no rollback: the first 32 bytes stay written, and the 68 after them keep the erased
    // value 0xFF.
    EXPECT_EQ(device->ReadEeprom(0x1E0A, 32), usbsim::Bytes(data.begin(), data.begin() + 32));
    EXPECT_EQ(device->ReadEeprom(0x1E2A, 68), usbsim::Bytes(68, 0xFF));
}

TEST_F(CustomEEPROMTest, WriteSendsTheBytesExactly) {
    auto device = Open(NoFlashProduct);
    const uint8_t data[] = {0xDE, 0xAD, 0xBE};
    EXPECT_EQ(CustomEEPROMWrite(TARQEN_SOLE_DEVICE, 0x80, 3, data), ERROR_SUCCESS);
    EXPECT_EQ(TakeLog(*device), "CTRL KD 40 A2 1E80 0000 0003 > DE AD BE\n");
}

// A bad size or data pointer gives 998, a nil one 87; nothing is sent before the data is in hand.
TEST_F(CustomEEPROMTest, BadCallerPointersGive998AndNilOnes87) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    auto device = Open(NoFlashProduct);
    auto* badSize = reinterpret_cast<uint32_t*>(page.Bytes());
    uint8_t data[4] = {};
    EXPECT_EQ(CustomEEPROMRead(0, 0, nullptr, data), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CustomEEPROMRead(0, 0, badSize, data), ERROR_NOACCESS);
    EXPECT_EQ(CustomEEPROMWrite(0, 0, 4, page.Bytes()), ERROR_NOACCESS);
    EXPECT_EQ(CustomEEPROMWrite(0, 0, 4, nullptr), ERROR_INVALID_PARAMETER);
    // With a good size pointer the bad data pointer is still caught before a request goes out, and
    // the size keeps its value.
    uint32_t size = 4;
    EXPECT_EQ(CustomEEPROMRead(0, 0, &size, page.Bytes()), ERROR_NOACCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(TakeLog(*device), "");
}

}  // namespace
}  // namespace tarqen::test
