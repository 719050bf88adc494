// The WinUSB functions end to end against a simulated WinUSB device.
#include <array>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

using usbsim::Binding;
using usbsim::Bytes;
using usbsim::SimBus;

// Runs the WinUSB calls against a simulated device and compares what they return with what the
// device logged or was told to do. For each test the fixture attaches a device with the WinUSB
// binding, opens its file and initializes an interface on it, so tests start with a usable pair of
// handles. Data reaches the device through the interface handle, while overlapped results are
// collected through the file handle. Tests that close or free one of the two themselves must reset
// the member, since the teardown releases both.
class WinUsb : public SimBusTest {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        device_ = SimBus::Instance().Attach(BareProduct, Binding::WinUSB);
        // Share mode 0 asks for exclusive use, so a second open fails for as long as this one is
        // held.
        file_ = OpenDevice(device_->InterfacePath(), 0);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(WinUsb_Initialize(file_, &usb_));
    }
    void TearDown() override {
        // Also runs when an assertion in SetUp has failed, which is why both handles have initial
        // values. The interface goes before the file it was made from, and the bus is torn down
        // last.
        WinUsb_Free(usb_);
        CloseHandle(file_);
        SimBusTest::TearDown();
    }

    std::shared_ptr<usbsim::SimDevice> device_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE usb_ = nullptr;
};

TEST_F(WinUsb, ControlTransfersInBothDirections) {
    std::array<UCHAR, 3> data = {5, 6, 7};
    ULONG transferred = 0;
    // The braces fill the setup packet: request type, request, value, index and length. In the
    // request type, bit 7 is the direction, so 0x40 sends to the device and 0xC0 below reads from
    // it.
    ASSERT_TRUE(WinUsb_ControlTransfer(usb_, {0x40, 0xA2, 0x0020, 0, 3}, data.data(), 3, &transferred, nullptr));
    EXPECT_EQ(transferred, 3u);
    // Cleared so that the 5, 6, 7 checked below can only have come back from the device.
    data = {};
    ASSERT_TRUE(WinUsb_ControlTransfer(usb_, {0xC0, 0xA2, 0x0020, 0, 3}, data.data(), 3, &transferred, nullptr));
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(data, (std::array<UCHAR, 3>{5, 6, 7}));
    EXPECT_EQ(device_->Log().Text(),
              "CTRL WU 40 A2 0020 0000 0003 > 05 06 07\n"
              "CTRL WU C0 A2 0020 0000 0003 < 05 06 07\n");
}

TEST_F(WinUsb, ADescriptorIsCutToTheBuffer) {
    std::array<UCHAR, 18> descriptor{};
    ULONG transferred = 0;
    ASSERT_TRUE(WinUsb_GetDescriptor(usb_, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0x0409, descriptor.data(), 18, &transferred));
    EXPECT_EQ(transferred, 18u);
    // The product ID is at offsets 10 and 11 of a device descriptor, low byte first: 0x34, 0x12
    // would give 0x1234.
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, BareProduct);
    // With room for 8 of the 18 bytes the call still succeeds and reports the 8 it stored.
    ASSERT_TRUE(WinUsb_GetDescriptor(usb_, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0x0409, descriptor.data(), 8, &transferred));
    EXPECT_EQ(transferred, 8u);
    // The first 26 characters end just after "len", so the comparison covers the type, index and
    // language but not the length or the data.
    EXPECT_EQ(device_->Log().Entries()[0].Text().substr(0, 26), "GET-DESC WU 01 00 0409 len");
}

TEST_F(WinUsb, InterfaceAndPipeQueriesDescribeTheDevicePipes) {
    USB_INTERFACE_DESCRIPTOR settings{};
    ASSERT_TRUE(WinUsb_QueryInterfaceSettings(usb_, 0, &settings));
    // The USB standard gives an interface descriptor 9 bytes and type 4.
    EXPECT_EQ(settings.bLength, 9);
    EXPECT_EQ(settings.bDescriptorType, 4);
    EXPECT_EQ(settings.bNumEndpoints, device_->Pipes().size());
    for (UCHAR i = 0; i < settings.bNumEndpoints; ++i) {
        WINUSB_PIPE_INFORMATION pipe{};
        ASSERT_TRUE(WinUsb_QueryPipe(usb_, 0, i, &pipe));
        EXPECT_EQ(pipe.PipeId, device_->Pipes()[i].pipeId);
        EXPECT_EQ(pipe.PipeType, UsbdPipeTypeBulk);
        EXPECT_EQ(pipe.MaximumPacketSize, 512);
    }
    WINUSB_PIPE_INFORMATION pipe{};
    // Pipe indexes run from 0 to bNumEndpoints - 1, so the count itself is the first index past
    // the end. Alternate setting 1 below ends the same way, as the interface has only setting 0.
    EXPECT_FALSE(WinUsb_QueryPipe(usb_, 0, settings.bNumEndpoints, &pipe));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_FALSE(WinUsb_QueryInterfaceSettings(usb_, 1, &settings));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
}

TEST_F(WinUsb, PipesReadAndWrite) {
    // Four bytes are queued but only two are asked for, and the log shows just those two. Bit 7 of
    // a pipe ID marks the direction: 0x86 is read from, 0x02 written to.
    device_->QueueBulkIn(0x86, {1, 2, 3, 4});
    std::array<UCHAR, 2> data{};
    ULONG transferred = 0;
    ASSERT_TRUE(WinUsb_ReadPipe(usb_, 0x86, data.data(), 2, &transferred, nullptr));
    EXPECT_EQ(transferred, 2u);
    ASSERT_TRUE(WinUsb_WritePipe(usb_, 0x02, data.data(), 2, &transferred, nullptr));
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(device_->Log().Text(), "BULK-IN WU 86 len=2 < 01 02\nBULK-OUT WU 02 len=2 > 01 02\n");
}

TEST_F(WinUsb, AFaceFailureSetsItsErrorAndOneWithoutErrorLeavesTheLastError) {
    // The two failures are used up in order, one by each write below: the first carries
    // ERROR_TIMEOUT, the second no error code.
    device_->FailBulk(0x02, {false, ERROR_TIMEOUT, std::nullopt, 1});
    device_->FailBulk(0x02, {false, 0, std::nullopt, 1});
    UCHAR byte = 0;
    ULONG transferred = 99;
    // A marker unlike either outcome. The first write must replace it, and the second, failing
    // without a code, must leave it as it is.
    SetLastError(ERROR_BAD_COMMAND);
    EXPECT_FALSE(WinUsb_WritePipe(usb_, 0x02, &byte, 1, &transferred, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(transferred, 0u);
    SetLastError(ERROR_BAD_COMMAND);
    EXPECT_FALSE(WinUsb_WritePipe(usb_, 0x02, &byte, 1, &transferred, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
}

// With an OVERLAPPED the transfer is an overlapped operation of the device file.
TEST_F(WinUsb, AnOverlappedTransferEndsThroughTheFile) {
    device_->QueueBulkIn(0x86, {9});
    OVERLAPPED overlapped{};
    UCHAR byte = 0;
    // The byte is already queued, yet the call reports a pending operation. It gets no count
    // pointer, because the count comes from GetOverlappedResult; overlapped and byte must stay
    // alive until then.
    EXPECT_FALSE(WinUsb_ReadPipe(usb_, 0x86, &byte, 1, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    DWORD bytes = 0;
    // Asked of the file handle, not of the interface. The final TRUE waits until the transfer has
    // ended.
    EXPECT_TRUE(GetOverlappedResult(file_, &overlapped, &bytes, TRUE));
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(byte, 9);
}

TEST_F(WinUsb, UnpluggingEndsABlockingReadAndFailsLaterCalls) {
    // Nothing is queued, so the read can end only through the detach. If the detach comes first,
    // the read fails with the same error, so the order does not matter.
    auto read = RunOnThread([usb = usb_] {
        UCHAR byte = 0;
        ULONG transferred = 0;
        const BOOL ok = WinUsb_ReadPipe(usb, 0x86, &byte, 1, &transferred, nullptr);
        return std::pair(ok, GetLastError());
    });
    SimBus::Instance().Detach(device_);
    ASSERT_TRUE(Ready(read));
    EXPECT_EQ(read.get(), std::pair(FALSE, ERROR_DEVICE_NOT_CONNECTED));
    UCHAR byte = 0;
    EXPECT_FALSE(WinUsb_ControlTransfer(usb_, {0xC0, 0xA3, 0, 0, 1}, &byte, 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(WinUsb, HandlesAreCheckedAndFreedOnce) {
    WINUSB_INTERFACE_HANDLE second = nullptr;
    // One file can have two interface handles at once, each with its own value and each freed
    // separately.
    ASSERT_TRUE(WinUsb_Initialize(file_, &second));
    EXPECT_NE(second, usb_);
    EXPECT_FALSE(CloseHandle(second));  // WinUsb_Free releases it
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(WinUsb_Free(second));
    EXPECT_FALSE(WinUsb_Free(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    UCHAR byte = 0;
    EXPECT_FALSE(WinUsb_ReadPipe(file_, 0x86, &byte, 1, nullptr, nullptr));  // a file is no interface
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WinUsb_Initialize(usb_, &second));  // an interface is no file
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinUsb, TheInterfaceOutlivesItsFileHandle) {
    ASSERT_TRUE(CloseHandle(file_));
    // TearDown closes file_ again, so the closed value must not stay there. usb_ is set to null
    // below for the same reason.
    file_ = INVALID_HANDLE_VALUE;
    UCHAR byte = 0;
    ULONG transferred = 0;
    EXPECT_TRUE(WinUsb_ControlTransfer(usb_, {0xC0, 0xA3, 0, 0, 1}, &byte, 1, &transferred, nullptr));
    EXPECT_EQ(transferred, 1u);
    // The exclusive hold ends with the interface.
    EXPECT_EQ(OpenDevice(device_->InterfacePath(), 0), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WinUsb_Free(usb_));
    usb_ = nullptr;
    HANDLE again = OpenDevice(device_->InterfacePath(), 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

using WinUsbOnDriverDevice = SimBusTest;

TEST_F(WinUsbOnDriverDevice, InitializeIsNotSupported) {
    HANDLE file = OpenDevice(SimBus::Instance().Attach(BareProduct, Binding::KernelDriver)->InterfacePath());
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    // The file opens normally, but its device has the kernel driver binding, so no WinUSB
    // interface can be made on it.
    EXPECT_FALSE(WinUsb_Initialize(file, &usb));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(CloseHandle(file));
}

}  // namespace
}  // namespace winapi::test
