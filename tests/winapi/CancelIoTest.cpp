// CancelIoEx on device files: an overlapped transfer that waits inside the
// device (a read with no data, a held write, a control request the device is
// slow to answer) ends with ERROR_OPERATION_ABORTED, on both bindings, and the
// device logs it so.
#include <array>
#include <string>

#include "winapi/DriverBlocks.h"
#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

using usbsim::Binding;
using usbsim::SimBus;

// Starts one overlapped transfer per case on a second thread and cancels it from the test thread
// while the device holds it. The parameter picks the binding and the kind of wait: SetUp opens the
// device for that binding, MakeTheDeviceWait prepares the device, and Issue sends the matching
// transfer. MakeTheDeviceWait has to run before Issue, or a write or control request could finish
// before it is cancelled. Both threads share the file handle and overlapped_, whose address tells
// CancelIoEx which transfer is meant.
enum class Wait { Read, HeldWrite, SlowControl };

// One row of the suite: the binding and the wait are combined freely, and name becomes the suffix
// of the test's name, so it must be unique and made of letters and digits.
struct CancelCase {
    const char* name;
    Binding binding;
    Wait wait;
    const char* logged;  // the device's log line of the cancelled transfer
};

class CancelIo : public SimBusTest, public ::testing::WithParamInterface<CancelCase> {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        device_ = SimBus::Instance().Attach(BareProduct, GetParam().binding);
        // The WinUSB handle is opened with share mode 0, the driver's with 3, which is
        // FILE_SHARE_READ | FILE_SHARE_WRITE.
        file_ = OpenDevice(device_->InterfacePath(), GetParam().binding == Binding::WinUSB ? 0 : 3);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        if (GetParam().binding == Binding::WinUSB) {
            // A non-null usb_ is what later sends Issue down the WinUsb_ calls and makes TearDown
            // free the interface handle.
            ASSERT_TRUE(WinUsb_Initialize(file_, &usb_));
        }
        // Manual reset, so a wait that sees the completion does not consume the signal.
        overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        CloseHandle(overlapped_.hEvent);
        // The interface handle was made from file_, so it is freed before the file is closed.
        if (usb_) WinUsb_Free(usb_);
        CloseHandle(file_);
        SimBusTest::TearDown();
    }

    // Issues the case's transfer with overlapped_; the call returns once it ended.
    BOOL Issue() {
        // Static, so the buffer is still there when GetOverlappedResult collects the transfer
        // after Issue has returned. Its four zero bytes are the "00 00 00 00" in the held write's
        // log line.
        static std::array<uint8_t, 4> data{};
        // A vendor request from device to host with a one-byte data stage; the driver branch below
        // builds the same request, so both bindings log "C0 A3 0000 0000 0001".
        const WINUSB_SETUP_PACKET setup{0xC0, 0xA3, 0, 0, 1};
        switch (GetParam().wait) {
            case Wait::Read:
            case Wait::HeldWrite: {
                // Bit 7 of an endpoint address gives the direction: 0x86 is IN endpoint 6, 0x02 is
                // OUT endpoint 2.
                const UCHAR pipe = GetParam().wait == Wait::Read ? 0x86 : 0x02;
                if (usb_) {
                    const auto call = GetParam().wait == Wait::Read ? WinUsb_ReadPipe : WinUsb_WritePipe;
                    return call(usb_, pipe, data.data(), 4, nullptr, &overlapped_);
                }
                auto block = BulkBlock(pipe);
                // The block goes in as the input buffer and the data is the output buffer for both
                // directions, even for a write.
                return DeviceIoControl(file_, IoctlBulk, block.data(), BlockSize, data.data(), 4, nullptr,
                                       &overlapped_);
            }
            case Wait::SlowControl: {
                if (usb_) return WinUsb_ControlTransfer(usb_, setup, data.data(), 1, nullptr, &overlapped_);
                static std::vector<uint8_t> control;
                // One buffer serves as input and output: the 38-byte block plus one data byte, 39
                // bytes in all.
                control = ControlBuffer(0xC0, 0xA3, 0, 0, 1);
                const auto length = static_cast<DWORD>(control.size());
                return DeviceIoControl(file_, IoctlControl, control.data(), length, control.data(), length, nullptr,
                                       &overlapped_);
            }
        }
        return FALSE;
    }

    // A read needs no preparation, because no bulk data is queued and it waits by itself.
    void MakeTheDeviceWait() {
        if (GetParam().wait == Wait::HeldWrite) device_->HoldBulkOut();
        if (GetParam().wait != Wait::SlowControl) return;
        usbsim::ScriptedReply reply;
        reply.reply = usbsim::ControlReply::Ack({1});
        // Long enough that the reply cannot be what ends the transfer during the test.
        reply.delay = std::chrono::hours(1);
        device_->Script(usbsim::RequestMatch::Request(0xA3), reply);
    }

    std::shared_ptr<usbsim::SimDevice> device_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE usb_ = nullptr;
    // Must outlive the transfer, since the worker thread waits on it while the test thread cancels
    // by its address.
    OVERLAPPED overlapped_{};
};

TEST_P(CancelIo, ATransferWaitingInTheDeviceEndsAborted) {
    MakeTheDeviceWait();
    // Called before the worker exists, so finding nothing is certain here and not a matter of
    // timing.
    EXPECT_FALSE(CancelIoEx(file_, &overlapped_));  // nothing in progress yet
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // The last error is kept per thread, so the worker reads it itself and hands it back together
    // with the outcome.
    auto transfer = RunOnThread([this] {
        // Even a transfer that has already been aborted is reported by the issuing call as
        // pending; the abort shows up in GetOverlappedResult.
        const bool pending = !Issue() && GetLastError() == ERROR_IO_PENDING;
        DWORD bytes = 0;
        const BOOL ok = GetOverlappedResult(file_, &overlapped_, &bytes, TRUE);
        return std::make_pair(pending && !ok, GetLastError());
    });
    // The transfer is found once it waits inside the device.
    const auto end = std::chrono::steady_clock::now() + HangLimit;
    while (!CancelIoEx(file_, &overlapped_) && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    // The loop above ends on a successful cancel or at the deadline. Checking the future first
    // keeps get() from blocking on a transfer that was not cancelled.
    ASSERT_TRUE(Ready(transfer));
    const auto [failed, error] = transfer.get();
    EXPECT_TRUE(failed);
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
    // Comparing the whole log also shows that the cancelled transfer was logged once and nothing
    // else was.
    EXPECT_EQ(device_->Log().Text(), std::string(GetParam().logged) + "\n");
    // A null OVERLAPPED asks for whatever is in progress on the handle.
    EXPECT_FALSE(CancelIoEx(file_, nullptr));  // nothing left in progress
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
}

// The two bindings times the three waits. 995 is ERROR_OPERATION_ABORTED, and KD or WU in the line
// shows which binding carried the transfer.
INSTANTIATE_TEST_SUITE_P(
    Transfers, CancelIo,
    ::testing::Values(CancelCase{"DriverRead", Binding::KernelDriver, Wait::Read, "BULK-IN KD 86 len=4 FAIL 995"},
                      CancelCase{"DriverWrite", Binding::KernelDriver, Wait::HeldWrite,
                                 "BULK-OUT KD 02 len=4 > 00 00 00 00 FAIL 995"},
                      CancelCase{"DriverControl", Binding::KernelDriver, Wait::SlowControl,
                                 "CTRL KD C0 A3 0000 0000 0001 FAIL 995"},
                      CancelCase{"WinUsbRead", Binding::WinUSB, Wait::Read, "BULK-IN WU 86 len=4 FAIL 995"},
                      CancelCase{"WinUsbWrite", Binding::WinUSB, Wait::HeldWrite,
                                 "BULK-OUT WU 02 len=4 > 00 00 00 00 FAIL 995"},
                      CancelCase{"WinUsbControl", Binding::WinUSB, Wait::SlowControl,
                                 "CTRL WU C0 A3 0000 0000 0001 FAIL 995"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace winapi::test
