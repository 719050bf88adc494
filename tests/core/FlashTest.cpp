// Device flash: reads in the first 1 MiB and writes in the whole 2 MiB, both
// in pieces of 4096 bytes addressed by page and word, and sector erases.
#include <cstdint>
#include <functional>
#include <vector>

#include "common/InaccessiblePage.h"
#include "core/Flash.h"
#include "core/MemoryFixture.h"

namespace tarqen::test {
namespace {

using FlashTest = MemoryFixture;

// The addresses and the sector used here are out of range on purpose. On a device with flash they
// would give ERROR_SEEK, so ERROR_BAD_TOKEN_TYPE shows which check runs first. The odd size 3 also
// stays 3, so rounding comes later still.
TEST_F(FlashTest, EveryOperationNeedsFlashBeforeItLooksAtTheAddress) {
    auto device = Open(NoFlashProduct);
    uint32_t size = 3;
    uint8_t data[4] = {};
    EXPECT_EQ(TARQEN_FlashRead(0, 0x100000, &size, data), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(TARQEN_FlashWrite(0, 0x200000, 4, data), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(TARQEN_FlashEraseSector(0, -1), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(TakeLog(*device), "");
}

// No device is opened here. The other arguments are valid, so the codes can come only from looking
// up the device: an index outside the table differs from a slot that is empty.
TEST_F(FlashTest, ThePrologueComesFirst) {
    uint32_t size = 2;
    uint8_t data[2] = {};
    const std::function<uint32_t(uint32_t)> operations[] = {
        [&](uint32_t index) { return TARQEN_FlashRead(index, 0, &size, data); },
        [&](uint32_t index) { return TARQEN_FlashWrite(index, 0, 2, data); },
        [&](uint32_t index) { return TARQEN_FlashEraseSector(index, 0); },
    };
    for (const auto& operation : operations) {
        EXPECT_EQ(operation(OutOfRangeIndex), ERROR_INVALID_INDEX);
        EXPECT_EQ(operation(0), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(operation(TARQEN_FIRST_DEVICE), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(FlashTest, ReadSendsTheWordAddressAndAnEvenSize) {
    struct Case {
        uint32_t start;
        uint32_t size;
        uint32_t result;
        uint32_t sizeAfter;
        const char* sent;
    };
    // The address is split as page = start >> 17 and word = (start >> 1) & 0xFFFF. For 0xFFFFE
    // that gives page 7 and word FFFF. An odd start loses its low bit, so 0x0101 sends the same
    // word 0080 as 0x0100. An odd size is rounded down, 5 to 4 and 1 to 0. The length check sees
    // the size before rounding: 0x100001 is refused although 0x100000 would fit.
    const Case cases[] = {
        {0x100000, 2, ERROR_SEEK, 2, ""},
        {0xFFFFFFFF, 0, ERROR_SEEK, 0, ""},
        {0xFFFFE, 4, ERROR_BAD_LENGTH, 4, ""},
        {0, 0x100001, ERROR_BAD_LENGTH, 0x100001, ""},
        {0xFFFFE, 2, ERROR_SUCCESS, 2, "CTRL KD C0 B5 FFFF 0007 0002 < FF FF\n"},
        {0x0100, 5, ERROR_SUCCESS, 4, "CTRL KD C0 B5 0080 0000 0004 < 00 07 0E 15\n"},
        {0x0101, 1, ERROR_SUCCESS, 0, "CTRL KD C0 B5 0080 0000 0000\n"},
        // The same word address on page 1: not the bytes of page 0.
        {0x20100, 2, ERROR_SUCCESS, 2, "CTRL KD C0 B5 0080 0001 0002 < FF FF\n"},
    };
    auto device = Open(FlashProduct);
    const usbsim::Bytes data = Pattern(4);
    // Puts 00 07 0E 15 at 0x0100 on page 0, while page 1 stays erased. The same word address on
    // the two pages thus gives different replies.
    ASSERT_EQ(WriteFlash(0, 0x0100, 4, data.data()), ERROR_SUCCESS);
    // The first case expects an empty log, so the request of this preparing write has to go.
    device->Log().Clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "start " << c.start << " size " << c.size);
        uint32_t size = c.size;
        std::vector<uint8_t> buffer(c.size);
        EXPECT_EQ(TARQEN_FlashRead(0, c.start, &size, buffer.data()), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(TakeLog(*device), c.sent);
    }
}

// The rounded size is stored before the outcome of the request is known, so a caller finds 4
// instead of 5 even after an error. It does not mean that 4 bytes arrived.
TEST_F(FlashTest, ReadLeavesTheRoundedSizeWhenTheRequestFails) {
    auto device = Open(FlashProduct, Binding::WinUSB);
    FailOnce(*device, usbsim::RequestMatch::Request(VR_Flash), DeviceNotReady);
    uint32_t size = 5;
    uint8_t data[5] = {};
    EXPECT_EQ(TARQEN_FlashRead(0, 0, &size, data), DeviceNotReady);
    EXPECT_EQ(size, 4u);
}

TEST_F(FlashTest, ReadGoesInPiecesWithPageAndWordAddress) {
    struct Case {
        uint32_t start;
        uint32_t size;
        std::vector<Request> sent;
    };
    // A full piece of 4096 bytes moves the word address on by 0x0800. From 0x20000, 10000 bytes
    // make two full pieces and one of 1808. From 0x1F800 the second piece starts at 0x20800, which
    // is page 1, word 0x0400, so page and word must be worked out anew for each piece. The last
    // case ends exactly at the read limit of 1 MiB.
    const Case cases[] = {
        {0x20000, 10000, {{0x0000, 1, 4096}, {0x0800, 1, 4096}, {0x1000, 1, 1808}}},
        {0x1000, 4096, {{0x0800, 0, 4096}}},
        {0x1000, 0, {{0x0800, 0, 0}}},
        // Pieces that cross a page boundary: each is addressed by where it starts.
        {0x1F800, 8192, {{0xFC00, 0, 4096}, {0x0400, 1, 4096}}},
        {0xFF000, 4096, {{0xF800, 7, 4096}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "start " << c.start << " size " << c.size);
        // Starts the case afresh, so that the request list compared below holds this read alone.
        DeviceFixture::SetUp();
        auto device = Open(FlashProduct);
        uint32_t size = c.size;
        std::vector<uint8_t> buffer(c.size);
        EXPECT_EQ(TARQEN_FlashRead(0, c.start, &size, buffer.data()), ERROR_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(Requests(*device, VR_Flash), c.sent);
    }
}

// Distinct bytes at the first and the last bytes of every page a read
// reaches come back from where they were written.
TEST_F(FlashTest, RoundTripAtTheEndsOfEveryPage) {
    // A page is 0x20000 bytes, or 65536 words, which is just what the 16-bit word address can
    // reach.
    constexpr uint32_t PageSize = 0x20000;
    constexpr uint32_t Bytes = 16;
    auto device = Open(FlashProduct);
    std::vector<uint32_t> addresses;
    // Eight pages lie below the read limit, which makes sixteen addresses.
    for (uint32_t page = 0; page * PageSize < 0x100000; ++page)
        addresses.insert(addresses.end(), {page * PageSize, page * PageSize + PageSize - Bytes});
    // All blocks are written before one is read back. If two addresses led to the same place, the
    // later write would spoil the earlier block and the second loop would see it.
    for (size_t i = 0; i < addresses.size(); ++i) {
        // The first bytes run from 1 to 46 in steps of 3, so no two blocks begin alike.
        const usbsim::Bytes data = Pattern(Bytes, static_cast<uint8_t>(3 * i + 1));
        ASSERT_EQ(TARQEN_FlashWrite(0, addresses[i], Bytes, data.data()), ERROR_SUCCESS);
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << std::hex << "address " << addresses[i]);
        uint32_t size = Bytes;
        usbsim::Bytes read(Bytes);
        ASSERT_EQ(TARQEN_FlashRead(0, addresses[i], &size, read.data()), ERROR_SUCCESS);
        EXPECT_EQ(size, Bytes);
        EXPECT_EQ(read, Pattern(Bytes, static_cast<uint8_t>(3 * i + 1)));
        // Compares with the simulated memory itself. A write and a read that made the same
        // addressing mistake would still agree with each other.
        EXPECT_EQ(device->ReadFlash(addresses[i], Bytes), read);
    }
}

TEST_F(FlashTest, LongReadAcrossAPageBoundaryComesBackByteForByte) {
    // The read begins 30000 bytes before page 1. As 30000 is not a multiple of 4096, the eighth
    // piece starts on page 0 and ends on page 1.
    constexpr uint32_t Start = 0x20000 - 30000;
    constexpr uint32_t Size = 70000;
    auto device = Open(FlashProduct);
    usbsim::Bytes data(Size);
    // The product alone repeats after 256 bytes, which would make full pieces look the same.
    // Mixing in i >> 8 makes neighbouring pieces differ, so swapped or repeated ones are noticed.
    for (uint32_t i = 0; i < Size; ++i) data[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8));
    ASSERT_EQ(TARQEN_FlashWrite(0, Start, Size, data.data()), ERROR_SUCCESS);
    device->Log().Clear();
    uint32_t size = Size;
    usbsim::Bytes read(Size);
    EXPECT_EQ(TARQEN_FlashRead(0, Start, &size, read.data()), ERROR_SUCCESS);
    EXPECT_EQ(size, Size);
    EXPECT_EQ(read, data);
    // Rounds up: 70000 bytes need 17 full pieces and a short one, 18 in all.
    EXPECT_EQ(Requests(*device, VR_Flash).size(), (Size + 4095) / 4096);
}

// A piece that fails ends the read with its code and the rounded size; a
// piece that brings fewer bytes ends it with the bytes that came in a row.
TEST_F(FlashTest, ReadStopsAtTheFirstFailingOrShortPiece) {
    auto device = Open(FlashProduct);
    const usbsim::Bytes data = Pattern(10000, 3);
    ASSERT_EQ(TARQEN_FlashWrite(0, 0x20000, 10000, data.data()), ERROR_SUCCESS);
    // Both runs below stop at the second piece, so the third one, at word 0x1000, must not appear.
    const std::vector<Request> twoPieces = {{0x0000, 1, 4096}, {0x0800, 1, 4096}};

    device->Log().Clear();
    FailOnce(*device, {0xC0, VR_Flash, 0x0800, 1}, DeviceNotReady);
    // One byte more than is stored, to tell the rounded size 10000 from the requested one. The
    // size after the failure does not count the 4096 bytes that did arrive.
    uint32_t size = 10001;
    usbsim::Bytes read(10001);
    EXPECT_EQ(TARQEN_FlashRead(0, 0x20000, &size, read.data()), DeviceNotReady);
    EXPECT_EQ(size, 10000u);
    EXPECT_EQ(Requests(*device, VR_Flash), twoPieces);

    device->Log().Clear();
    // The reply carries the right data but only 100 bytes of it, so the read ends successfully
    // with 4096 + 100 = 4196.
    const usbsim::Bytes shortReply(data.begin() + 4096, data.begin() + 4196);
    device->Answer({0xC0, VR_Flash, 0x0800, 1}, usbsim::ControlReply::Ack(shortReply), 1);
    size = 10000;
    EXPECT_EQ(TARQEN_FlashRead(0, 0x20000, &size, read.data()), ERROR_SUCCESS);
    EXPECT_EQ(size, 4196u);
    EXPECT_EQ(usbsim::Bytes(read.begin(), read.begin() + 4196), usbsim::Bytes(data.begin(), data.begin() + 4196));
    EXPECT_EQ(Requests(*device, VR_Flash), twoPieces);
}

TEST_F(FlashTest, WriteGoesInPiecesWithPageAndWordAddress) {
    struct Case {
        uint32_t start;
        uint32_t size;
        uint32_t result;
        std::vector<Request> sent;
    };
    // Writes reach twice as far as reads: 0x1FFFFE is page 15, word FFFF, the last word of the 2
    // MiB. The range rules are otherwise those of reads, with the length checked before rounding,
    // so 0x200001 is refused. An odd size drops its last byte: 9 bytes at 0x100 send 8.
    const Case cases[] = {
        {0x20000, 10000, ERROR_SUCCESS, {{0x0000, 1, 4096}, {0x0800, 1, 4096}, {0x1000, 1, 1808}}},
        {0x100, 9, ERROR_SUCCESS, {{0x0080, 0, 8}}},
        {0x1FFFFE, 2, ERROR_SUCCESS, {{0xFFFF, 15, 2}}},
        {0x1000, 0, ERROR_SUCCESS, {{0x0800, 0, 0}}},
        {0x1000, 4096, ERROR_SUCCESS, {{0x0800, 0, 4096}}},
        // A piece that crosses a page boundary is addressed by where it starts.
        {0x1F800, 4096, ERROR_SUCCESS, {{0xFC00, 0, 4096}}},
        {0x200000, 0, ERROR_SEEK, {}},
        {0x1FFFFE, 4, ERROR_BAD_LENGTH, {}},
        {0, 0x200001, ERROR_BAD_LENGTH, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "start " << c.start << " size " << c.size);
        DeviceFixture::SetUp();
        auto device = Open(FlashProduct);
        const usbsim::Bytes data = Pattern(c.size, 1);
        EXPECT_EQ(TARQEN_FlashWrite(0, c.start, c.size, data.data()), c.result);
        EXPECT_EQ(Requests(*device, VR_Flash), c.sent);
        // A refused range has no contents to compare; the empty request list was the whole check.
        if (c.result != ERROR_SUCCESS) continue;
        // Same rounding as in the library, so for size 9 the byte at 0x108 must still be erased.
        const uint32_t written = c.size & ~1u;
        EXPECT_EQ(device->ReadFlash(c.start, written), usbsim::Bytes(data.begin(), data.begin() + written));
        EXPECT_EQ(device->ReadFlash(c.start + written, 1), usbsim::Bytes{0xFF});
    }
}

TEST_F(FlashTest, WriteStopsAtTheFirstFailingPiece) {
    auto device = Open(FlashProduct);
    // Word 0x0800 on page 1 is byte address 0x21000, the second piece.
    FailOnce(*device, {0x40, VR_Flash, 0x0800, 1}, DeviceNotReady);
    const usbsim::Bytes data = Pattern(10000);
    EXPECT_EQ(TARQEN_FlashWrite(0, 0x20000, 10000, data.data()), DeviceNotReady);
    EXPECT_EQ(Requests(*device, VR_Flash), (std::vector<Request>{{0x0000, 1, 4096}, {0x0800, 1, 4096}}));
    // The first piece stays in flash after the error, and the remaining 5904 bytes are untouched.
    // A caller cannot take a failed write to mean that nothing changed.
    EXPECT_EQ(device->ReadFlash(0x20000, 4096), usbsim::Bytes(data.begin(), data.begin() + 4096));
    EXPECT_EQ(device->ReadFlash(0x21000, 10000 - 4096), usbsim::Bytes(10000 - 4096, 0xFF));
}

TEST_F(FlashTest, WriteSendsTheBytesExactly) {
    auto device = Open(FlashProduct, Binding::WinUSB);
    const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // Address 0x60006 is 6 bytes into page 3, hence word 3. Of the five bytes the last, 9A, is not
    // sent and the call still succeeds.
    EXPECT_EQ(TARQEN_FlashWrite(0, 0x60006, 5, data), ERROR_SUCCESS);
    EXPECT_EQ(TakeLog(*device), "CTRL WU 40 B5 0003 0003 0004 > 12 34 56 78\n");
}

TEST_F(FlashTest, EraseSectorSendsTheSectorInTheIndex) {
    struct Case {
        int32_t sector;
        uint32_t result;
        const char* sent;
    };
    // Sectors 0 to 31 are accepted. The number is signed, so negative values need their own
    // refusal; cut to 16 bits, INT32_MIN would become sector 0 and erase it.
    const Case cases[] = {
        {0, ERROR_SUCCESS, "CTRL KD 40 FC 0000 0000 0000\n"},
        {31, ERROR_SUCCESS, "CTRL KD 40 FC 0000 001F 0000\n"},
        {32, ERROR_SEEK, ""},
        {-1, ERROR_SEEK, ""},
        {INT32_MIN, ERROR_SEEK, ""},
    };
    auto device = Open(FlashProduct);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        EXPECT_EQ(TARQEN_FlashEraseSector(0, c.sector), c.result);
        EXPECT_EQ(TakeLog(*device), c.sent);
    }
    // A valid sector whose request fails returns the device's own code.
    FailOnce(*device, usbsim::RequestMatch::Request(VR_FlashErase), DeviceNotReady);
    EXPECT_EQ(TARQEN_FlashEraseSector(0, 5), DeviceNotReady);
}

// The layout of an analog-output calibration table: channel c fills sectors
// 2c and 2c + 1, written in 32 pieces on page c.
TEST_F(FlashTest, CalibrationTableLayoutOnAResolvedDevice) {
    // Channel 3 starts at 3 * 131072 = 0x60000, the start of page 3, and covers sectors 6 and 7 of
    // 65536 bytes each.
    constexpr uint32_t Channel = 3;
    constexpr uint32_t TableBytes = 131072;
    auto device = Open(FlashProduct);
    // Old bytes inside sector 6 make the erase visible; on fresh flash the check for 0xFF would
    // pass without it.
    const usbsim::Bytes stale = Pattern(16, 9);
    ASSERT_EQ(WriteFlash(0, Channel * TableBytes + 100, 16, stale.data()), ERROR_SUCCESS);

    ASSERT_EQ(EraseFlashSector(0, 2 * Channel), ERROR_SUCCESS);
    ASSERT_EQ(EraseFlashSector(0, 2 * Channel + 1), ERROR_SUCCESS);
    EXPECT_EQ(device->ReadFlash(Channel * TableBytes, TableBytes), usbsim::Bytes(TableBytes, 0xFF));
    // Drops the write of the old bytes, which uses the same request as the table and would
    // otherwise head the list.
    device->Log().Clear();
    const usbsim::Bytes table = Pattern(TableBytes, 5);
    EXPECT_EQ(WriteFlash(0, Channel * TableBytes, TableBytes, table.data()), ERROR_SUCCESS);

    std::vector<Request> expected;
    // The word address rises by 2048 for each piece of 4096 bytes. The last is 2048 * 31 = 63488,
    // which still fits 16 bits, so the whole table stays on one page.
    for (uint16_t k = 0; k < 32; ++k) expected.push_back({static_cast<uint16_t>(2048 * k), Channel, 4096});
    EXPECT_EQ(Requests(*device, VR_Flash), expected);
    EXPECT_EQ(device->ReadFlash(Channel * TableBytes, TableBytes), table);
    // The first byte of the next channel's table is still erased, so the write ended at its own
    // boundary.
    EXPECT_EQ(device->ReadFlash((Channel + 1) * TableBytes, 1), usbsim::Bytes{0xFF});
}

// Address 0 and size 4 are in range, so the pointers alone decide the codes.
TEST_F(FlashTest, BadCallerPointersGive998AndNilOnes87) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    auto device = Open(FlashProduct);
    auto* badSize = reinterpret_cast<uint32_t*>(page.Bytes());
    uint8_t data[4] = {};
    EXPECT_EQ(TARQEN_FlashRead(0, 0, nullptr, data), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TARQEN_FlashRead(0, 0, badSize, data), ERROR_NOACCESS);
    EXPECT_EQ(TARQEN_FlashWrite(0, 0, 4, page.Bytes()), ERROR_NOACCESS);
    EXPECT_EQ(TARQEN_FlashWrite(0, 0, 4, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TakeLog(*device), "");
}

}  // namespace
}  // namespace tarqen::test
