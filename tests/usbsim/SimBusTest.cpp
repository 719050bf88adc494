// Attaching and detaching devices, their paths and serial numbers, and opens.
#include "usbsim/UsbSimTest.h"

namespace usbsim::test {
namespace {

using Bus = UsbSimTest;

// Puts the serial number together from eight EEPROM bytes, lowest first: 01, six zeros and 40 give
// 0x4000000000000001. Each byte is widened to 64 bits before the shift, since a shift of up to 56
// would not fit an `int`.
uint64_t SerialOf(const SimDevice& device) {
    Bytes bytes = device.ReadEeprom(SimDevice::SerialNumberAddress, 8);
    uint64_t serial = 0;
    for (size_t i = 0; i < 8; ++i) serial |= uint64_t{bytes[i]} << (8 * i);
    return serial;
}

TEST_F(Bus, DevicesGetDistinctPathsAndNumberedSerials) {
    SimBus& bus = SimBus::Instance();
    auto first = bus.Attach(0x8008, Binding::KernelDriver);
    auto second = bus.Attach(0x8008, Binding::WinUSB);
    auto named = bus.Attach(BareProduct, Binding::KernelDriver, "\\\\?\\usb#mine");
    // The number in the path counts devices over both bindings, so the second device gets 0002
    // although it is the first on WinUSB. The GUID at the end depends on the binding.
    EXPECT_EQ(first->InterfacePath(), "\\\\?\\usb#vid_7a51&pid_8008#0001#{d52d27e3-cf76-25eb-72ea-596f2234c0e1}");
    EXPECT_EQ(second->InterfacePath(), "\\\\?\\usb#vid_7a51&pid_8008#0002#{88d87f5a-ea16-93fc-2165-39c91c36c96e}");
    EXPECT_EQ(SerialOf(*first), 0x4000000000000001u);
    // A device with a path of its own still takes a number, here the third.
    EXPECT_EQ(SerialOf(*named), 0x4000000000000003u);
    // The paths come in the order of attaching, without the WinUSB device.
    EXPECT_EQ(bus.InterfacePaths(Binding::KernelDriver), (std::vector{first->InterfacePath(), named->InterfacePath()}));
    EXPECT_EQ(bus.FindByPath("\\\\?\\usb#mine"), named);

    bus.Detach(first);
    // A detached device remains a valid object as long as someone holds it; it only leaves the
    // bus, its device list and the path lookup.
    EXPECT_FALSE(first->Attached());
    EXPECT_EQ(bus.Devices(), (std::vector{second, named}));
    EXPECT_EQ(bus.FindByPath(first->InterfacePath()), nullptr);

    bus.Reset();  // numbering starts again
    EXPECT_FALSE(named->Attached());
    EXPECT_EQ(SerialOf(*bus.Attach(BareProduct)), 0x4000000000000001u);
}

TEST_F(Bus, ResetRestoresWinUsbAndClearsFaults) {
    SimBus& bus = SimBus::Instance();
    bus.SetWinUSBPresent(false);
    // All three fields are set to something other than their defaults, so that each check below
    // can fail on its own.
    bus.SetEnumerationFault(Binding::WinUSB, {true, 4u, true});
    bus.Reset();
    EXPECT_TRUE(bus.WinUSBPresent());
    const SimBus::EnumerationFault fault = bus.GetEnumerationFault(Binding::WinUSB);
    EXPECT_FALSE(fault.failClassDevs);
    EXPECT_FALSE(fault.requiredSize);
    EXPECT_FALSE(fault.failDetail);
}

// Models look each other up from the firmware's thread while a test adds more.
TEST_F(Bus, ModelsAreFoundWhileOthersAreAdded) {
    auto device = SimBus::Instance().Attach(BareProduct);
    auto first = std::make_shared<RecordingModel>(0x01, Bytes{});
    device->AddModel(first);
    auto adding = RunOnThread([device] {
        for (int i = 0; i < 200; ++i) device->AddModel(std::make_shared<RecordingModel>(0x02, Bytes{}));
        return true;
    });
    // The models being added are of the same type, so the lookup has to return the one added
    // first, at every moment while the list grows.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(device->GetModel<RecordingModel>(), first);
    ASSERT_EQ(adding.wait_for(HangLimit), std::future_status::ready);
}

TEST_F(Bus, OpensAreSharedOrExclusive) {
    auto device = SimBus::Instance().Attach(BareProduct);
    struct Case {
        const char* what;
        uint32_t firstShare, secondShare;
        uint32_t error;
    };
    // 3 is the Windows share mode for reading and writing, 0 shares nothing. An exclusive open is
    // refused when another exists, and itself keeps others out.
    for (const Case& c : {Case{"shared then shared", 3, 3, 0}, Case{"shared then exclusive", 3, 0, error::AccessDenied},
                          Case{"exclusive then shared", 0, 3, error::AccessDenied},
                          Case{"exclusive then exclusive", 0, 0, error::AccessDenied}}) {
        // `first` has to stay in scope during the second open. Both connections are released at
        // the end of the pass, so the next case starts with a device nobody has open.
        auto first = Open(device, c.firstShare);
        uint32_t error = 0;
        auto second = OpenInterface(device->InterfacePath(), c.secondShare, error);
        EXPECT_EQ(error, c.error) << c.what;
        // An error code and a null connection must come together: neither may occur without the
        // other.
        EXPECT_EQ(second == nullptr, c.error != 0) << c.what;
    }
    uint32_t error = 0;
    EXPECT_EQ(OpenInterface("\\\\?\\nothing", 3, error), nullptr);
    EXPECT_EQ(error, error::FileNotFound);
}

TEST_F(Bus, AnUnpluggedDeviceFailsEveryCallOnAnOpenConnection) {
    auto device = SimBus::Instance().Attach(BareProduct, Binding::WinUSB);
    auto connection = Open(device);
    SimBus::Instance().Detach(device);
    InterfaceInfo info;
    PipeDescriptor pipe;
    uint8_t byte = 0;
    // The braces make all five calls before the loop body runs, and the loop then checks their
    // results. The connection was opened before the detach, so the failures come from the calls
    // and not from the open.
    for (const FaceResult& result : {WinUsbInitialize(*connection), WinUsbControl(*connection, {0xC0, 0xA3, 0, 0, 1}, &byte, 1),
                                     WinUsbQueryInterface(*connection, 0, info), WinUsbQueryPipe(*connection, 0, 0, pipe),
                                     WinUsbWritePipe(*connection, 0x02, &byte, 1)}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, error::DeviceNotConnected);
    }
}

}  // namespace
}  // namespace usbsim::test
