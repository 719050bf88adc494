// The serial number in EEPROM, the unique string made of it, and lookups by it.
#include <array>
#include <chrono>
#include <future>
#include <vector>

#include "common/HangLimit.h"
#include "core/CoreRequests.h"
#include "core/DiscoveryFixture.h"

namespace tarqen::test {
namespace {

// Stores chosen numbers in a simulated device's EEPROM and checks what GetDeviceSerialNumber,
// GetDeviceUniqueStr and GetDeviceBySerialNumber make of them. AttachAndScan brings a device into
// a slot, the call under test names or finds that slot, and the device's log shows the read that
// went out. Zero and all ones both count as having no serial number. Outputs are preset to
// Untouched or to 0xEE bytes, so a test can tell a stored value from one left alone.
constexpr uint16_t Product = 0x8002;
constexpr uint64_t Serial = 0x1122334455667788;
constexpr uint64_t NoSerial = 0xFFFFFFFFFFFFFFFF;
constexpr uint64_t Untouched = 0xA5A5A5A5A5A5A5A5;

using SerialNumberTest = DiscoveryFixture;

TEST_F(SerialNumberTest, GetDeviceSerialNumberReadsEightEepromBytes) {
    struct Case {
        uint64_t stored;
        uint32_t result;
        uint64_t reported;
    };
    // A blank number is refused, yet the output is still written: a stored 0 is reported as all
    // ones, not as 0 and not as Untouched.
    const Case cases[] = {
        {Serial, ERROR_SUCCESS, Serial},
        {0, ERROR_NOT_SUPPORTED, NoSerial},
        {NoSerial, ERROR_NOT_SUPPORTED, NoSerial},
    };
    auto device = AttachAndScan(Product);
    ASSERT_EQ(GetDevices(), 0b1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        device->SetSerialNumber(c.stored);
        // The check below compares the whole log with a single read, so whatever was logged before
        // this call has to go.
        device->Log().Clear();
        uint64_t serial = Untouched;
        EXPECT_EQ(GetDeviceSerialNumber(0, &serial), c.result);
        EXPECT_EQ(serial, c.reported);
        EXPECT_EQ(TakeLog(*device), "CTRL KD C0 A2 1DF8 0000 0008 < " + usbsim::HexBytes(device->ReadEeprom(0x1DF8, 8)) +
                                        "\n");
    }
}

// A short reply is a failure of this read only: a stale lost-device error
// left in the thread must not close the device.
TEST_F(SerialNumberTest, AReplyOfOtherThanEightBytesKeepsTheDevice) {
    auto device = AttachAndScan(Product);
    // No data at all, and one byte too few. Both replies are successful transfers, so the count
    // alone makes the call fail.
    for (const Bytes& reply : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6, 7}}) {
        SCOPED_TRACE(reply.size());
        ReplyTo(*device, VR_EEPROM, SerialNumberEEPROMAddress, usbsim::ControlReply::Ack(reply));
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        uint64_t serial = Untouched;
        EXPECT_EQ(GetDeviceSerialNumber(0, &serial), ERROR_GEN_FAILURE);
        EXPECT_EQ(serial, Untouched);
        EXPECT_TRUE(Occupied(0));
    }
}

TEST_F(SerialNumberTest, AFailedReadIsMappedAsATransferError) {
    struct Case {
        const char* what;
        Binding binding;
        uint32_t error;
        uint32_t result;
        bool lost;
    };
    // Both bindings turn a vanished device into ERROR_DEVICE_REMOVED and lose the slot, although a
    // plain GenericVendorRead through the kernel driver passes that error on and keeps the device.
    // The firmware's own code comes back unchanged and the slot stays.
    const Case cases[] = {
        {"kernel driver, not connected", Binding::KernelDriver, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        {"WinUSB, not connected", Binding::WinUSB, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, true},
        {"firmware failure", Binding::KernelDriver, DeviceNotReady, DeviceNotReady, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left slot 0 lost, so the fixture is set up again before this
        // case's device is scanned in.
        DeviceFixture::SetUp();
        auto device = AttachAndScan(Product, c.binding);
        ReplyTo(*device, VR_EEPROM, SerialNumberEEPROMAddress, usbsim::ControlReply::Fail(c.error));
        uint64_t serial = Untouched;
        EXPECT_EQ(GetDeviceSerialNumber(0, &serial), c.result);
        EXPECT_EQ(serial, Untouched);
        EXPECT_EQ(Lost(0), c.lost);
    }
}

// The slot is emptied by another thread while the read waits: the answer is
// the slot's, 2 when closed and 1617 when lost, never an error an earlier
// call left behind (a successful overlapped call leaves 997).
TEST_F(SerialNumberTest, ASlotEmptiedDuringTheReadAnswersForTheSlot) {
    struct Case {
        const char* what;
        Binding binding;
        bool unplug;
        uint32_t result;
    };
    const Case cases[] = {
        {"closed, kernel driver", Binding::KernelDriver, false, ERROR_FILE_NOT_FOUND},
        {"closed, WinUSB", Binding::WinUSB, false, ERROR_FILE_NOT_FOUND},
        {"unplugged, WinUSB", Binding::WinUSB, true, ERROR_DEVICE_REMOVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFixture::SetUp();
        auto device = AttachAndScan(Product, c.binding);
        ASSERT_EQ(EnsureDeviceOpen(0), ERROR_SUCCESS);
        usbsim::ScriptedReply slow;
        slow.reply = usbsim::ControlReply::Ack(Bytes(8, 0x11));
        slow.delay = std::chrono::hours(1);
        device->Script(usbsim::RequestMatch::Request(VR_EEPROM), slow);
        auto read = std::async(std::launch::async, [] {
            SetLastError(ERROR_IO_PENDING);
            uint64_t serial = Untouched;
            return GetDeviceSerialNumber(0, &serial);
        });
        ASSERT_TRUE(device->WaitForWaitingCalls(1, HangLimit));
        if (c.unplug)
            Unplug(device);
        else
            ASSERT_EQ(TARQEN_CloseDevice(0), ERROR_SUCCESS);
        ASSERT_EQ(read.wait_for(HangLimit), std::future_status::ready);
        EXPECT_EQ(read.get(), c.result);
    }
}

TEST_F(SerialNumberTest, GetDeviceSerialNumberRunsThePrologue) {
    uint64_t serial = Untouched;
    // MaxDevices is out of range, while index 0 is in range but has no device attached, hence the
    // two different codes.
    EXPECT_EQ(GetDeviceSerialNumber(MaxDevices, &serial), ERROR_INVALID_INDEX);
    EXPECT_EQ(GetDeviceSerialNumber(0, &serial), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(serial, Untouched);
}

TEST_F(SerialNumberTest, GetDeviceUniqueStrCopiesTheStoredBytesThatFit) {
    struct Case {
        uint32_t dataSize;
        size_t copied;
    };
    // With a size of 3, the first three stored bytes arrive and the other 17 keep 0xEE. With 20,
    // only eight arrive and the size still reads 20 afterwards.
    const Case cases[] = {{0, 0}, {3, 3}, {8, 8}, {20, 8}};
    auto device = AttachAndScan(Product);
    device->SetSerialNumber(Serial);
    const Bytes stored = device->ReadEeprom(SerialNumberEEPROMAddress, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataSize);
        device->Log().Clear();
        Bytes data(20, 0xEE);
        uint32_t dataSize = c.dataSize;
        EXPECT_EQ(GetDeviceUniqueStr(0, &dataSize, data.data()), ERROR_SUCCESS);
        EXPECT_EQ(dataSize, c.dataSize);
        Bytes expected(stored.begin(), stored.begin() + static_cast<ptrdiff_t>(c.copied));
        expected.resize(data.size(), 0xEE);
        EXPECT_EQ(data, expected);
        // The device is asked once for all eight bytes whatever the caller's size, even when that
        // is 0.
        EXPECT_EQ(ReadLengths(*device, VR_EEPROM), std::vector<uint16_t>{8});
    }
}

TEST_F(SerialNumberTest, GetDeviceUniqueStrCopiesNothingWithoutASerialNumber) {
    auto device = AttachAndScan(Product);
    device->SetSerialNumber(0);
    Bytes data(8, 0xEE);
    uint32_t dataSize = 8;
    EXPECT_EQ(GetDeviceUniqueStr(0, &dataSize, data.data()), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(data, Bytes(8, 0xEE));
}

TEST_F(SerialNumberTest, GetDeviceBySerialNumberFindsOnlyRealSerialNumbers) {
    // The position in this array is the slot the device takes. Slots 0 and 1 hold blank numbers,
    // which a search must not match; of the two devices sharing a number, the lower slot, 2, is
    // returned.
    const std::array<uint64_t, 4> stored = {0, NoSerial, Serial, Serial};
    for (uint64_t serial : stored) AttachAndScan(Product)->SetSerialNumber(serial);
    struct Case {
        uint64_t wanted;
        uint32_t slot;
    };
    const Case cases[] = {{0, NoDeviceIndex}, {NoSerial, NoDeviceIndex}, {Serial, 2}, {Serial + 1, NoDeviceIndex}};
    constexpr DWORD CallersError = 12345;  // what the caller's thread held before: the lookup leaves it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        SetLastError(CallersError);
        EXPECT_EQ(GetDeviceBySerialNumber(c.wanted), c.slot);
        EXPECT_EQ(GetLastError(), CallersError);
    }
}

}  // namespace
}  // namespace tarqen::test
