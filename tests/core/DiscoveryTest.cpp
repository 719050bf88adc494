// The device scan: both passes, de-duplication, a full table, lost slots, and
// listing the paths of one interface class.
#include <string>
#include <vector>

#include "core/DeviceGuids.h"
#include "core/DiscoveryFixture.h"

namespace tarqen::test {
namespace {

constexpr uint16_t Product = 0x8002;

using DiscoveryTest = DiscoveryFixture;

// The WinUSB device is attached first and still ends up in slot 2, so slots follow the order of
// the passes, not the order of attachment.
TEST_F(DiscoveryTest, KernelDriverDevicesTakeSlotsBeforeWinUSBDevices) {
    auto winusb = Attach(Product, Binding::WinUSB);
    auto first = Attach(Product, Binding::KernelDriver);
    auto second = Attach(Product, Binding::KernelDriver);
    ScanDevices();

    struct Expected {
        std::string devPath;
        bool bCyUSB;
        bool withFile;
    };
    // The WinUSB entry expects an empty path because its slot never had a kernel-driver occupant,
    // and a scan stores no path for a WinUSB device.
    const Expected expected[] = {
        {first->InterfacePath(), true, false}, {second->InterfacePath(), true, false}, {"", false, true}};
    for (uint32_t slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const TDeviceData& device = DeviceTable[slot];
        EXPECT_TRUE(Occupied(slot));
        EXPECT_EQ(device.DevPath, expected[slot].devPath);
        EXPECT_EQ(device.bCyUSB, expected[slot].bCyUSB);
        EXPECT_EQ(device.hWinUSBFile != 0, expected[slot].withFile);
        // A scan puts a handle in the slot but does not count the device as opened, so Occupied()
        // and bOpen differ here.
        EXPECT_FALSE(device.bOpen);
    }
    EXPECT_FALSE(Occupied(3));
    // Bit n of the result stands for slot n, so slots 0 to 2 give 0b111.
    EXPECT_EQ(GetDevices(), 0b111u);
}

TEST_F(DiscoveryTest, WithoutWinUSBOnlyKernelDriverDevicesAreFound) {
    // WinUSB has to be gone before GetDevices runs, since that call does the scan. TearDown binds
    // it again for the next test.
    HideWinUSB();
    auto winusb = Attach(Product, Binding::WinUSB);
    auto driver = Attach(Product, Binding::KernelDriver);
    EXPECT_EQ(GetDevices(), 0b1u);
    EXPECT_TRUE(DeviceTable[0].bCyUSB);
    EXPECT_FALSE(HeldOpen(*winusb));
}

TEST_F(DiscoveryTest, RepeatedScansDoNotDuplicateDevices) {
    auto winusb = Attach(Product, Binding::WinUSB);
    auto driver = Attach(Product, Binding::KernelDriver);
    // GetDevices scans on each call, so a device taken twice would set a third bit and give 0b111.
    for (int scan = 0; scan < 3; ++scan) EXPECT_EQ(GetDevices(), 0b11u) << "scan " << scan;
}

TEST_F(DiscoveryTest, ScanFillsSlotsWithAFreshStateAndKeepsTheRest) {
    auto device = Attach(Product);
    // The slot has no handle yet, so the scan sees it as free despite these flags. It must reset
    // the three flags when it fills the slot, while CtrDivisor, a setting, has to survive with its
    // 7.
    DeviceTable[0].bOpen = true;
    DeviceTable[0].bDACOpen = true;
    DeviceTable[0].bDACClosing = true;
    DeviceTable[0].CtrDivisor = 7;
    ScanDevices();
    EXPECT_FALSE(DeviceTable[0].bOpen);
    EXPECT_FALSE(DeviceTable[0].bDACOpen);
    EXPECT_FALSE(DeviceTable[0].bDACClosing);
    EXPECT_EQ(DeviceTable[0].CtrDivisor, 7);
}

// With every slot taken, the next device found is released again and its pass ends.
TEST_F(DiscoveryTest, AFullTableReleasesTheDevicesItHasNoSlotFor) {
    // Attach without a binding gives a kernel-driver device, which is why each slot is expected to
    // have bCyUSB set further down.
    for (uint32_t slot = 0; slot < MaxDevices; ++slot) Attach(Product);
    ScanDevices();
    ASSERT_TRUE(Occupied(MaxDevices - 1));

    // Each binding is tried against the full table, since each pass has to release a device on its
    // own when it finds no slot.
    for (Binding binding : {Binding::KernelDriver, Binding::WinUSB}) {
        SCOPED_TRACE(binding == Binding::WinUSB ? "WinUSB" : "kernel driver");
        auto first = Attach(Product, binding);
        auto second = Attach(Product, binding);
        ScanDevices();
        EXPECT_FALSE(HeldOpen(*first));
        EXPECT_FALSE(HeldOpen(*second));
        // A slot overwritten by a WinUSB device would show here as bCyUSB false.
        for (uint32_t slot = 0; slot < MaxDevices; ++slot) EXPECT_TRUE(DeviceTable[slot].bCyUSB);
    }
}

// A lost slot has handle 0 but bDeviceWasHere set. A scan therefore must not treat handle 0 alone
// as free: the next device goes to slot 1 until the lost slot is released.
TEST_F(DiscoveryTest, ALostSlotIsKeptUntilReleased) {
    struct Release {
        const char* name;
        uint32_t (*release)();
    };
    const Release releases[] = {
        {"TARQEN_CloseDevice", [] { return TARQEN_CloseDevice(0); }},
        {"ClearDevices", [] { return ClearDevices(); }},
    };
    for (const Release& release : releases) {
        SCOPED_TRACE(release.name);
        // LoseDevice works on slot 0, so each round needs that slot empty for `gone`. After the
        // first round it still holds `last`.
        DeviceFixture::SetUp();
        auto gone = AttachAndScan(Product);
        LoseDevice(0, gone);
        auto next = Attach(Product);
        ScanDevices();
        EXPECT_TRUE(Lost(0));
        EXPECT_TRUE(Occupied(1));

        EXPECT_EQ(release.release(), ERROR_SUCCESS);
        EXPECT_FALSE(Lost(0));
        auto last = Attach(Product);
        ScanDevices();
        EXPECT_TRUE(Occupied(0));
        // Finding `last` here also shows that the release left `next` in slot 1. Had that slot
        // been freed too, `next`, attached earlier, would have been found first and taken slot 0.
        EXPECT_EQ(DeviceTable[0].DevPath, last->InterfacePath());
    }
}

TEST_F(DiscoveryTest, LostSlotsCountAsTakenWhenTheTableIsFull) {
    auto gone = AttachAndScan(Product);
    LoseDevice(0, gone);
    // One lost slot and MaxDevices - 1 occupied ones fill the table, so `extra` must be turned
    // away although slot 0 has no handle.
    for (uint32_t slot = 1; slot < MaxDevices; ++slot) Attach(Product);
    ScanDevices();
    auto extra = Attach(Product);
    ScanDevices();
    EXPECT_TRUE(Lost(0));
    EXPECT_FALSE(HeldOpen(*extra));
}

TEST_F(DiscoveryTest, AClosedSlotIsReused) {
    auto first = AttachAndScan(Product);
    auto second = AttachAndScan(Product);
    // Closing frees the slot at once, unlike losing the device. The first device is still
    // attached, so the next scan finds it again and puts it back in slot 0, while the second stays
    // in slot 1.
    ASSERT_EQ(TARQEN_CloseDevice(0), ERROR_SUCCESS);
    EXPECT_FALSE(HeldOpen(*first));
    ScanDevices();
    EXPECT_EQ(DeviceTable[0].DevPath, first->InterfacePath());
    EXPECT_EQ(DeviceTable[1].DevPath, second->InterfacePath());
}

// The slot keeps the path of its earlier kernel-driver occupant, and while it
// is occupied that path counts as held.
TEST_F(DiscoveryTest, AWinUSBDeviceKeepsTheEarlierPathOfItsSlot) {
    // The path is fixed by hand so that a different device can later be attached under the same
    // one.
    const std::string path = R"(\\?\usb#earlier)";
    auto earlier = Attach(Product, Binding::KernelDriver, path);
    ScanDevices();
    ASSERT_EQ(TARQEN_CloseDevice(0), ERROR_SUCCESS);
    Unplug(earlier);
    auto winusb = Attach(Product, Binding::WinUSB);
    ScanDevices();
    ASSERT_FALSE(DeviceTable[0].bCyUSB);
    EXPECT_EQ(DeviceTable[0].DevPath, path);

    auto samePath = Attach(Product, Binding::KernelDriver, path);
    ScanDevices();
    EXPECT_FALSE(Occupied(1));
    EXPECT_FALSE(HeldOpen(*samePath));
}

TEST_F(DiscoveryTest, EnumDevicePathsListsOneInterfaceClassInOrder) {
    auto first = Attach(Product, Binding::KernelDriver);
    auto winusb = Attach(Product, Binding::WinUSB);
    auto second = Attach(Product, Binding::KernelDriver);
    // The old entry must vanish, which shows that the listing replaces the array and does not
    // append to it.
    TStringArray paths{"stale"};
    EnumDevicePaths(paths, DriverInterfaceGuid);
    EXPECT_EQ(paths, (TStringArray{first->InterfacePath(), second->InterfacePath()}));
    EnumDevicePaths(paths, WinUSBInterfaceGuid);
    EXPECT_EQ(paths, TStringArray{winusb->InterfacePath()});
}

// A member whose detail cannot be read is skipped; nothing outside the block
// is read or written whatever size the size query reports.
TEST_F(DiscoveryTest, EnumDevicePathsSkipsMembersWithoutAUsableDetail) {
    using Fault = usbsim::SimBus::EnumerationFault;
    // Number of bytes before the path. DevicePath follows a single DWORD, so this is 4: the cases
    // below report 3, 4 and 5 bytes, and 5 leaves room for one character only.
    constexpr uint32_t header = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    struct Case {
        const char* what;
        Fault fault;
        bool listed;
    };
    // The fault fields say, in order, whether the device-information set is refused, which size
    // the size query reports, and whether the detail call fails.
    const Case cases[] = {
        {"no device-information set", {true, std::nullopt, false}, false},
        {"size 0", {false, 0u, false}, false},
        {"size below the header", {false, header - 1, false}, false},
        {"size of the header alone", {false, header, false}, false},
        {"size too small for the path", {false, header + 1, false}, false},
        {"detail call fails", {false, std::nullopt, true}, false},
        {"size larger than the path", {false, 300u, false}, true},
    };
    // Braced initializers are evaluated left to right, so the paths stand in order of attachment,
    // the order in which they are listed.
    const TStringArray present = {Attach(Product)->InterfacePath(), Attach(Product)->InterfacePath()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::SimBus::Instance().SetEnumerationFault(Binding::KernelDriver, c.fault);
        TStringArray paths;
        EnumDevicePaths(paths, DriverInterfaceGuid);
        // The fault applies to the whole class, so both devices are listed or neither. With the
        // reported size of 300 the paths must still compare equal, without padding from the larger
        // block.
        EXPECT_EQ(paths, c.listed ? present : TStringArray{});
    }
}

}  // namespace
}  // namespace tarqen::test
