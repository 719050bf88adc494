// Finding a device by its custom EEPROM contents: the lowest matching slot,
// and the last-error value that tells one match, several or none.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/InaccessiblePage.h"
#include "core/Eeprom.h"
#include "core/MemoryFixture.h"

namespace tarqen::test {
namespace {

constexpr DWORD Stale = 12345;  // left in last-error before each lookup

// Both halves of a lookup's answer are compared together, because the index alone cannot tell a
// single match from the lowest of several.
struct Outcome {
    uint32_t index;
    DWORD lastError;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The std::dec keeps the error code
// decimal even if the stream was left in hex.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{index " << o.index << ", last-error " << std::dec << o.lastError << "}";
}

template <class Lookup>
Outcome OutcomeOf(Lookup&& lookup) {
    // With a known wrong value in place, ERROR_SUCCESS in the outcome proves that the lookup set
    // last-error itself. Nothing may run between the lookup and GetLastError, or the value could
    // be replaced.
    SetLastError(Stale);
    const uint32_t index = lookup();
    return {index, GetLastError()};
}

class EepromLookupTest : public MemoryFixture {
protected:
    // Devices in slots 0, 1, 2 whose custom areas start with these bytes.
    void OpenThree(const usbsim::Bytes& first, const usbsim::Bytes& second, const usbsim::Bytes& third) {
        // The order of opening decides the slots. Bytes after the given ones keep the erased value
        // 0xFF, on which the tail cases rely.
        for (const usbsim::Bytes* area : {&first, &second, &third}) {
            devices_.push_back(Open(NoFlashProduct));
            devices_.back()->WriteEeprom(CustomEEPROMAddress, *area);
        }
    }

    // The index here equals the slot number, so a test can script or unplug the device of a given
    // slot.
    std::vector<std::shared_ptr<usbsim::SimDevice>> devices_;
};

TEST_F(EepromLookupTest, ByByteFindsTheLowestSlotOfCustomByteZero) {
    OpenThree({0x11, 0x22}, {0x22}, {0x22, 0x11});
    struct Case {
        uint8_t byte;
        Outcome outcome;
    };
    // Only byte 0 counts. 0x22 opens slots 1 and 2, which gives index 1 and a duplicate, while the
    // 0x11 in second place in slot 2 does not make slot 0 ambiguous.
    const Case cases[] = {
        {0x11, {0, ERROR_SUCCESS}},
        {0x22, {1, ERROR_DUP_NAME}},
        {0x33, {NoDeviceIndex, ERROR_FILE_NOT_FOUND}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.byte});
        EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMByte(c.byte); }), c.outcome);
    }
    // One read for each of the three lookups: even after slot 0 has matched 0x11 the search goes
    // on, as it must to notice duplicates.
    EXPECT_EQ(TakeLog(*devices_[1]),
              "CTRL KD C0 A2 1E00 0000 0001 < 22\n"
              "CTRL KD C0 A2 1E00 0000 0001 < 22\n"
              "CTRL KD C0 A2 1E00 0000 0001 < 22\n");
}

TEST_F(EepromLookupTest, ByDataComparesARangeOfTheArea) {
    OpenThree({0x01, 0x02, 0x03, 0x04}, {0x01, 0x02, 0x03, 0x05}, {0x09, 0x02, 0x03, 0x04});
    struct Case {
        const char* what;
        uint32_t start;
        std::vector<uint8_t> data;
        Outcome outcome;
    };
    // The area ends at 256. Start 200 with 100 bytes would reach 300, and start 256 is already
    // outside, so no slot matches even though the data is 0xFF; the answer is "not found", not a
    // range error. Offset 255 is the last valid byte, erased in all three slots, hence slot 0 with
    // a duplicate.
    const Case cases[] = {
        {"whole prefix of slot 1", 0, {0x01, 0x02, 0x03, 0x05}, {1, ERROR_SUCCESS}},
        {"shared by slots 0 and 2", 1, {0x02, 0x03, 0x04}, {0, ERROR_DUP_NAME}},
        {"shared by all", 1, {0x02, 0x03}, {0, ERROR_DUP_NAME}},
        {"last byte differs", 0, {0x09, 0x02, 0x03, 0x05}, {NoDeviceIndex, ERROR_FILE_NOT_FOUND}},
        {"past the end of the area", 200, std::vector<uint8_t>(100, 0xFF), {NoDeviceIndex, ERROR_FILE_NOT_FOUND}},
        {"start past the area", 256, {0xFF}, {NoDeviceIndex, ERROR_FILE_NOT_FOUND}},
        {"erased tail of the area", 255, {0xFF}, {0, ERROR_DUP_NAME}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OutcomeOf([&] {
                      return GetDeviceByEEPROMData(c.start, static_cast<uint32_t>(c.data.size()), c.data.data());
                  }),
                  c.outcome);
    }
}

TEST_F(EepromLookupTest, ByDataLengthLimitsAndTheEmptyComparison) {
    // 257 is one byte more than the area holds. That length is refused with no device open, so the
    // limit is tested before the search.
    const std::vector<uint8_t> data(257, 0xFF);
    EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMData(0, 257, data.data()); }),
              (Outcome{NoDeviceIndex, ERROR_BAD_LENGTH}));
    // Nothing to compare: the first device, as ResolveDeviceIndex(FirstDeviceIndex) answers.
    EXPECT_EQ(OutcomeOf([] { return GetDeviceByEEPROMData(0, 0, nullptr); }),
              (Outcome{NoDeviceIndex, ERROR_FILE_NOT_FOUND}));
    auto device = Open(NoFlashProduct);
    EXPECT_EQ(OutcomeOf([] { return GetDeviceByEEPROMData(0, 0, nullptr); }), (Outcome{0, ERROR_SUCCESS}));
    EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMData(0, 256, data.data()); }), (Outcome{0, ERROR_SUCCESS}));
    // Only the 256-byte lookup shows up: the empty comparison before it sent no read, and so never
    // needed its null pointer.
    EXPECT_EQ(Requests(*device, VR_EEPROM), (std::vector<Request>{{0x1E00, 0, 256}}));
}

// A slot matches only on a successful read of the full size: short replies,
// failed reads and lost devices are passed over.
TEST_F(EepromLookupTest, SlotsWhoseReadFallsShortArePassedOver) {
    // All three areas hold the same bytes, so only the outcome of each read decides which slot
    // matches.
    OpenThree({0x5A, 0x5A}, {0x5A, 0x5A}, {0x5A, 0x5A});
    devices_[0]->Script(usbsim::RequestMatch::Request(VR_EEPROM), {usbsim::ControlReply::Ack({0x5A})});
    devices_[1]->Script(usbsim::RequestMatch::Request(VR_EEPROM), {usbsim::ControlReply::Fail(DeviceNotReady)});
    const uint8_t pair[] = {0x5A, 0x5A};
    EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMData(0, 2, pair); }), (Outcome{2, ERROR_SUCCESS}));

    Unplug(devices_[2]);
    // The scripted replies still apply. Slot 0 again sends one byte, which is the full size for
    // this lookup, slot 1 fails and slot 2 is gone, so slot 0 is the only match. For the pair
    // below, that one byte is short again and no slot is left.
    EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMByte(0x5A); }), (Outcome{0, ERROR_SUCCESS}));
    EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMData(0, 2, pair); }),
              (Outcome{NoDeviceIndex, ERROR_FILE_NOT_FOUND}));
}

// The caller's bytes are read only once a slot has answered; a bad address then gives 998.
TEST_F(EepromLookupTest, ByDataWithABadDataPointer) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // With no device open, no slot answers and the bad address is never touched.
    EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMData(0, 4, page.Bytes()); }),
              (Outcome{NoDeviceIndex, ERROR_FILE_NOT_FOUND}));
    Open(NoFlashProduct);
    EXPECT_EQ(OutcomeOf([&] { return GetDeviceByEEPROMData(0, 4, page.Bytes()); }),
              (Outcome{NoDeviceIndex, ERROR_NOACCESS}));
}

}  // namespace
}  // namespace tarqen::test
