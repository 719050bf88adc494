// Listing, querying, resolving, closing and clearing devices.
#include <string>
#include <vector>

#include "core/CoreRequests.h"
#include "core/DiscoveryFixture.h"
#include "common/InaccessiblePage.h"

namespace tarqen::test {
namespace {

constexpr uint16_t Product = 0x8001;         // 4 digital bytes, 3 counters
constexpr uint16_t NamelessProduct = 0x8013;  // not in the product table: no name
// Preset for outputs, so that a value the call never wrote is told apart from a real result.
constexpr uint32_t Untouched = 0xA5A5A5A5;
// Fills name buffers, so each byte the call did not write can be checked.
constexpr char Sentinel = '#';

using DeviceQueriesTest = DiscoveryFixture;

// Slot 0 is lost and slot 1 fails its descriptor read, which leaves only bit 2: 0b100.
TEST_F(DeviceQueriesTest, GetDevicesSetsTheBitsOfUsableSlots) {
    auto lost = AttachAndScan(Product);
    auto failing = AttachAndScan(Product);
    failing->Answer(usbsim::RequestMatch::DeviceDescriptor(), usbsim::ControlReply::Fail(DeviceNotReady));
    auto usable = AttachAndScan(Product);
    LoseDevice(0, lost);
    EXPECT_EQ(GetDevices(), 0b100u);
}

TEST_F(DeviceQueriesTest, QueryDeviceInfoReportsTheCapabilitiesItIsAskedFor) {
    AttachAndScan(Product);
    uint32_t pid = Untouched, dioBytes = Untouched, counters = Untouched;
    EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, &dioBytes, &counters), ERROR_SUCCESS);
    EXPECT_EQ(pid, Product);
    EXPECT_EQ(dioBytes, 4u);
    EXPECT_EQ(counters, 3u);
    // Every output is optional; with none of them wanted the query still succeeds.
    EXPECT_EQ(QueryDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

TEST_F(DeviceQueriesTest, QueryDeviceInfoCopiesTheNameThatFits) {
    struct Case {
        const char* what;
        std::u16string name;
        uint32_t nameSize;
        bool withBuffer;
        uint32_t length;    // *pNameSize afterwards
        std::string bytes;  // what lands in the buffer, before the untouched rest
        uint16_t wLength;
    };
    // The request asks for a 2-byte header plus two bytes per character of room: 16 gives 34, 3
    // gives 8, 0 gives 2. The reported length is that of the whole name even when fewer characters
    // fit, so room for 3 yields "DIO" and 6. The surrogate pair takes two of the four units
    // requested but becomes a single '?', hence length 3.
    const Case cases[] = {
        {"fits", u"DIO-32", 16, true, 6, "DIO-32", 34},
        {"longer than the buffer", u"DIO-32", 3, true, 6, "DIO", 8},
        {"no room", u"DIO-32", 0, true, 6, "", 2},
        {"length only", u"DIO-32", 16, false, 6, "", 34},
        {"non-ASCII and unmappable", u"M\u00e9\u4e2d", 8, true, 3, "M\xe9?", 18},
        {"a surrogate pair converts to one byte", u"A\U0001F600B", 4, true, 4, "A?B", 10},
        {"empty name", u"", 8, true, 0, "", 18},
    };
    auto device = AttachAndScan(Product);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->SetProductName(c.name);
        device->Log().Clear();
        std::string buffer(20, Sentinel);
        uint32_t nameSize = c.nameSize;
        EXPECT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, c.withBuffer ? buffer.data() : nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(nameSize, c.length);
        // The rest of the buffer must still hold the sentinel, which also shows that no
        // terminating zero is written.
        EXPECT_EQ(buffer, c.bytes + std::string(buffer.size() - c.bytes.size(), Sentinel));
        EXPECT_EQ(ReadLengths(*device, VR_GetDescriptor), std::vector<uint16_t>{c.wLength});
    }
}

TEST_F(DeviceQueriesTest, QueryDeviceInfoAsksAtMostWhatTheLengthFieldHolds) {
    auto device = AttachAndScan(Product);
    device->SetProductName(u"DIO-32");
    // 32766 characters need 2 + 2 * 32766 = 65534 = 0xFFFE bytes. One more would need 65536, which
    // does not fit the 16-bit length field, so larger sizes are held at 0xFFFE and must not wrap
    // to a tiny request.
    for (uint32_t nameSize : {32766u, 32767u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(nameSize);
        device->Log().Clear();
        EXPECT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(nameSize, 6u);
        EXPECT_EQ(ReadLengths(*device, VR_GetDescriptor), std::vector<uint16_t>{0xFFFE});
    }
}

// The length comes from the descriptor's first byte; only characters that
// arrived are copied.
TEST_F(DeviceQueriesTest, QueryDeviceInfoTrustsNoMoreThanTheBytesReceived) {
    struct Case {
        const char* what;
        Bytes reply;
        uint32_t length;
        std::string bytes;
    };
    // In the last row the length byte 0x20 announces (32 - 2) / 2 = 15 characters, but the five
    // bytes received hold one whole character after the header. The length is 15 and only "A" is
    // copied; the half character 'B' is dropped. A length byte below the header size counts as 0
    // and must not underflow.
    const Case cases[] = {
        {"empty reply", {}, 0, ""},
        {"one byte", {0x20}, 0, ""},
        {"length byte below one character", {0x01, 0x03, 'A', 0}, 0, ""},
        {"length byte longer than the reply", {0x20, 0x03, 'A', 0, 'B'}, 15, "A"},
    };
    auto device = AttachAndScan(Product);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyTo(*device, VR_GetDescriptor, ProductNameDescriptor, usbsim::ControlReply::Ack(c.reply));
        std::string buffer(10, Sentinel);
        uint32_t nameSize = static_cast<uint32_t>(buffer.size());
        EXPECT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, buffer.data(), nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(nameSize, c.length);
        EXPECT_EQ(buffer, c.bytes + std::string(buffer.size() - c.bytes.size(), Sentinel));
    }
}

TEST_F(DeviceQueriesTest, QueryDeviceInfoSendsNoNameRequestWithoutASizeOrAName) {
    auto named = AttachAndScan(Product);
    EXPECT_EQ(QueryDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(ReadLengths(*named, VR_GetDescriptor).empty());

    auto nameless = AttachAndScan(NamelessProduct);
    // The non-zero start value shows that the size is actively set to 0 for a product without a
    // name.
    uint32_t nameSize = 16;
    EXPECT_EQ(QueryDeviceInfo(1, nullptr, &nameSize, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(nameSize, 0u);
    EXPECT_TRUE(ReadLengths(*nameless, VR_GetDescriptor).empty());
}

// The product ID is written before the name is requested, so a caller can find some outputs filled
// in although the call failed.
TEST_F(DeviceQueriesTest, AFailedNameRequestKeepsTheSizeAndTheValuesWrittenBeforeIt) {
    auto device = AttachAndScan(Product);
    ReplyTo(*device, VR_GetDescriptor, ProductNameDescriptor, usbsim::ControlReply::Fail(DeviceNotReady));
    uint32_t pid = Untouched, nameSize = 16;
    char name[16];
    EXPECT_EQ(QueryDeviceInfo(0, &pid, &nameSize, name, nullptr, nullptr), DeviceNotReady);
    EXPECT_EQ(pid, Product);
    EXPECT_EQ(nameSize, 16u);
}

TEST_F(DeviceQueriesTest, QueryDeviceInfoScansWhenItsSlotIsEmpty) {
    uint32_t pid = Untouched;
    EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // Attach only puts the device on the bus and runs no scan, so the success below proves that
    // the query scanned by itself.
    Attach(Product);
    EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(pid, Product);

    LoseDevice(0, usbsim::SimBus::Instance().Devices().front());
    // The replacement goes to slot 1: the query still scans, but a lost slot is not reused, and
    // slot 0 keeps answering that its device was removed.
    Attach(Product);
    EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr), ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(Lost(0));
    EXPECT_TRUE(Occupied(1));
}

// Each bad pointer is tried alone, with the other outputs null or valid, so the code can be traced
// to that pointer.
TEST_F(DeviceQueriesTest, QueryDeviceInfoAnswersABadPointerWithInternalError) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    AttachAndScan(Product);
    auto* bad = reinterpret_cast<uint32_t*>(page.Bytes());
    uint32_t nameSize = 16;
    EXPECT_EQ(QueryDeviceInfo(0, bad, nullptr, nullptr, nullptr, nullptr), ERROR_INTERNAL_ERROR);
    EXPECT_EQ(QueryDeviceInfo(0, nullptr, bad, nullptr, nullptr, nullptr), ERROR_INTERNAL_ERROR);
    EXPECT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, reinterpret_cast<char*>(page.Bytes()), nullptr, nullptr),
              ERROR_INTERNAL_ERROR);
}

TEST_F(DeviceQueriesTest, ResolveDeviceIndexLeavesItsCodeInTheLastError) {
    struct Case {
        const char* what;
        int devices;
        uint32_t index;
        uint32_t resolved;
        DWORD lastError;
    };
    // Resolving checks the range but not whether the slot is in use, so index 5 succeeds with no
    // device at all. The sole-device index needs exactly one device and reports ERROR_DUP_NAME
    // when there are two.
    const Case cases[] = {
        {"an empty slot resolves to itself", 0, 5, 5, ERROR_SUCCESS},
        {"out of range", 1, MaxDevices, NoDeviceIndex, ERROR_INVALID_INDEX},
        {"first without devices", 0, FirstDeviceIndex, NoDeviceIndex, ERROR_FILE_NOT_FOUND},
        {"first", 2, FirstDeviceIndex, 0, ERROR_SUCCESS},
        {"sole with two devices", 2, SoleDeviceIndex, NoDeviceIndex, ERROR_DUP_NAME},
        {"sole", 1, SoleDeviceIndex, 0, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run again for each case to empty the bus and the table; otherwise the devices of earlier
        // cases would add to this one's count.
        DeviceFixture::SetUp();
        for (int i = 0; i < c.devices; ++i) AttachAndScan(Product);
        // A preset last error makes sure that ERROR_SUCCESS is really written on success, not just
        // left over.
        SetLastError(Untouched);
        EXPECT_EQ(ResolveDeviceIndex(c.index), c.resolved);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
}

TEST_F(DeviceQueriesTest, CloseDeviceReleasesTheDeviceOnce) {
    for (Binding binding : {Binding::KernelDriver, Binding::WinUSB}) {
        SCOPED_TRACE(binding == Binding::WinUSB ? "WinUSB" : "kernel driver");
        DeviceFixture::SetUp();
        auto device = AttachAndScan(Product, binding);
        // The scan alone already holds the device open, so there is something to close without any
        // earlier transfer.
        ASSERT_TRUE(HeldOpen(*device));
        EXPECT_EQ(TARQEN_CloseDevice(0), ERROR_SUCCESS);
        EXPECT_FALSE(HeldOpen(*device));
        EXPECT_EQ(DeviceTable[0].hWinUSBFile, 0u);
        // The first close cleared the handles, so a second one finds nothing to release and must
        // not close them twice.
        EXPECT_EQ(TARQEN_CloseDevice(0), ERROR_INVALID_HANDLE);
    }
}

TEST_F(DeviceQueriesTest, CloseDeviceResolvesItsIndexFirst) {
    EXPECT_EQ(TARQEN_CloseDevice(MaxDevices), ERROR_INVALID_INDEX);
    EXPECT_EQ(TARQEN_CloseDevice(FirstDeviceIndex), ERROR_FILE_NOT_FOUND);
    // Index 3 is in range and resolves to itself, so the failure comes from the empty slot's
    // missing handle and not from the index check.
    EXPECT_EQ(TARQEN_CloseDevice(3), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceQueriesTest, ClearDevicesProbesOnlyDevicesThatTellTheirName) {
    auto initialized = AttachAndScan(Product);
    auto nameless = AttachAndScan(NamelessProduct);
    // GetDevices initializes the devices present at this point. The third is attached afterwards
    // and stays uninitialized, so moving this line below it would change what the test covers.
    ASSERT_EQ(GetDevices(), 0b11u);
    auto uninitialized = AttachAndScan(Product);
    EXPECT_EQ(ClearDevices(), ERROR_SUCCESS);
    // 514 is 2 + 2 * 256: the probe asks for a name of up to 256 characters.
    EXPECT_EQ(ReadLengths(*initialized, VR_GetDescriptor), std::vector<uint16_t>{514});
    EXPECT_TRUE(ReadLengths(*nameless, VR_GetDescriptor).empty());
    EXPECT_TRUE(ReadLengths(*uninitialized, VR_GetDescriptor).empty());
    for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_TRUE(Occupied(slot)) << slot;
}

TEST_F(DeviceQueriesTest, ClearDevicesMarksADeviceLostWhenItsProbeFindsItGone) {
    struct Case {
        const char* what;
        Binding binding;
        uint32_t error;
        bool lost;
    };
    const Case cases[] = {
        {"kernel driver, not connected", Binding::KernelDriver, ERROR_DEVICE_NOT_CONNECTED, true},
        {"WinUSB, not connected", Binding::WinUSB, ERROR_DEVICE_NOT_CONNECTED, true},
        {"kernel driver, firmware failure", Binding::KernelDriver, DeviceNotReady, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFixture::SetUp();
        auto device = AttachAndScan(Product, c.binding);
        // Needed before the probe: ClearDevices skips devices that have not been initialized, and
        // the scripted failure would then never be reached.
        ASSERT_EQ(GetDevices(), 0b1u);
        ReplyTo(*device, VR_GetDescriptor, ProductNameDescriptor, usbsim::ControlReply::Fail(c.error));
        // The call succeeds even when a probe fails; the outcome shows only in the slot. A
        // firmware failure leaves the device in place, while a missing device makes the slot lost
        // and no longer occupied.
        EXPECT_EQ(ClearDevices(), ERROR_SUCCESS);
        EXPECT_EQ(Lost(0), c.lost);
        EXPECT_EQ(Occupied(0), !c.lost);
    }
}

// Both answer with no device attached, and the index and pointer checks of the other calls play no
// part.
TEST_F(DeviceQueriesTest, NotSupportedOperationsAnswer50) {
    EXPECT_EQ(TARQEN_UploadFirmware(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(SelectDeviceViaUI(1, 2, 3, 4, 5, 6, 7), ERROR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace tarqen::test
