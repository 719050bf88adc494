// The kernel driver's two IOCTLs end to end: the 38-byte block as the library
// builds it, the bytes on the wire, and the overlapped completion contract.
#include <array>
#include <vector>

#include "winapi/DriverBlocks.h"
#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

using usbsim::Bytes;
using usbsim::SimBus;

// Sends driver blocks through DeviceIoControl to a simulated device and compares the caller's
// result with the device's log and stored data. Most tests go through Ioctl, which issues the call
// with an OVERLAPPED, checks that it reports pending with its event already signalled, and then
// collects the outcome. Tests of calls that are refused at once, or of a handle opened without
// overlapped mode, call DeviceIoControl directly. The device, file and event are made anew for
// each test, and the event is shared by the Ioctl calls within it.
class DriverIoctls : public SimBusTest {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        device_ = SimBus::Instance().Attach(BareProduct);
        file_ = OpenDevice(device_->InterfacePath());
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        CloseHandle(event_);
        CloseHandle(file_);
        SimBusTest::TearDown();
    }

    // What the caller learns once the transfer is complete, as opposed to the pending status
    // DeviceIoControl itself gives.
    struct Outcome {
        BOOL ok;
        DWORD error;  // the last error GetOverlappedResult leaves
        DWORD bytes;
    };
    // DeviceIoControl with an OVERLAPPED, then its result, as the library waits for it.
    Outcome Ioctl(DWORD code, void* in, DWORD inLength, void* out, DWORD outLength) {
        // A local is enough because the result is collected before this function returns.
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        // This holds for failing requests too: a stall or a bad length is still announced as
        // pending, and the real error arrives with GetOverlappedResult.
        EXPECT_FALSE(DeviceIoControl(file_, code, in, inLength, out, outLength, nullptr, &overlapped));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        // With a timeout of 0 this does not wait, so it passes only if the event was set by the
        // time DeviceIoControl returned.
        EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_OBJECT_0);
        Outcome outcome{};
        outcome.ok = GetOverlappedResult(file_, &overlapped, &outcome.bytes, TRUE);
        // Read straight after GetOverlappedResult, before another call can change the last error.
        outcome.error = GetLastError();
        return outcome;
    }

    std::shared_ptr<usbsim::SimDevice> device_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
};

TEST_F(DriverIoctls, AControlReadReturnsTheBlockAndTheReplyAfterIt) {
    // The request's value field is the EEPROM address, so reading value 0x0100 with length 4 must
    // return these bytes.
    device_->WriteEeprom(0x0100, {0xDE, 0xAD, 0xBE, 0xEF});
    std::vector<uint8_t> buffer = ControlBuffer(0xC0, 0xA2, 0x0100, 0, 4);
    // The same buffer is input and output, so the block as sent is kept aside for the comparison
    // with the log.
    const std::vector<uint8_t> sent = buffer;
    const Outcome outcome = Ioctl(IoctlControl, buffer.data(), DWORD(buffer.size()), buffer.data(), DWORD(buffer.size()));
    EXPECT_TRUE(outcome.ok);
    // The count includes the returned block: 38 + 4 = 42.
    EXPECT_EQ(outcome.bytes, BlockSize + 4);
    EXPECT_EQ(Bytes(buffer.begin() + BlockSize, buffer.end()), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));

    const auto entries = device_->Log().Entries();
    // Stops here on a wrong count, as entries[0] is read next.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].driverBlock, Bytes(sent.begin(), sent.begin() + BlockSize));
    EXPECT_EQ(entries[0].ioctl, IoctlControl);
    EXPECT_EQ(device_->Log().Text(), "CTRL KD C0 A2 0100 0000 0004 < DE AD BE EF\n");
}

TEST_F(DriverIoctls, AControlWriteCarriesItsDataStage) {
    // Request type 0x40 is host to device, so the three bytes after the block travel out with the
    // request instead of being filled in.
    std::vector<uint8_t> buffer = ControlBuffer(0x40, 0xA2, 0x0010, 0, 3, {1, 2, 3});
    const Outcome outcome = Ioctl(IoctlControl, buffer.data(), DWORD(buffer.size()), buffer.data(), DWORD(buffer.size()));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(device_->ReadEeprom(0x0010, 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(device_->Log().Text(), "CTRL KD 40 A2 0010 0000 0003 > 01 02 03\n");
}

TEST_F(DriverIoctls, AStalledRequestFailsWithItsError) {
    // The bare product has no answer to request 0x77, so it stalls; the 31 in the log line is
    // ERROR_GEN_FAILURE.
    std::vector<uint8_t> buffer = ControlBuffer(0xC0, 0x77, 0, 0, 2);
    const Outcome outcome = Ioctl(IoctlControl, buffer.data(), DWORD(buffer.size()), buffer.data(), DWORD(buffer.size()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, ERROR_GEN_FAILURE);
    EXPECT_EQ(device_->Log().Text(), "CTRL KD C0 77 0000 0000 0002 FAIL 31\n");
}

TEST_F(DriverIoctls, AFailureWithoutAnErrorLeavesTheErrorFromBeforeTheCall) {
    device_->Answer(usbsim::RequestMatch::Request(0x55), usbsim::ControlReply::Fail(0));
    std::vector<uint8_t> buffer = ControlBuffer(0xC0, 0x55, 0, 0, 1);
    // Ioctl sees ERROR_IO_PENDING right after the call, so finding ERROR_BAD_COMMAND at the end
    // shows that a failure with code 0 brings back the value from before DeviceIoControl, not the
    // pending status.
    SetLastError(ERROR_BAD_COMMAND);
    const Outcome outcome = Ioctl(IoctlControl, buffer.data(), DWORD(buffer.size()), buffer.data(), DWORD(buffer.size()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, ERROR_BAD_COMMAND);
}

TEST_F(DriverIoctls, BulkReadAndWriteUseTheEndpointInTheBlock) {
    device_->QueueBulkIn(0x86, {9, 8, 7});
    auto in = BulkBlock(0x86);
    // Eight bytes are asked for and three are queued: the short read succeeds with a count of 3,
    // while the log keeps the requested len=8. Unlike a control read, a bulk count leaves out the
    // block.
    std::array<uint8_t, 8> data{};
    Outcome outcome = Ioctl(IoctlBulk, in.data(), BlockSize, data.data(), DWORD(data.size()));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.bytes, 3u);
    EXPECT_EQ(data[0], 9);

    auto out = BulkBlock(0x02);
    std::array<uint8_t, 2> payload = {0xAA, 0x55};
    outcome = Ioctl(IoctlBulk, out.data(), BlockSize, payload.data(), DWORD(payload.size()));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.bytes, 2u);
    EXPECT_EQ(device_->Log().Text(), "BULK-IN KD 86 len=8 < 09 08 07\nBULK-OUT KD 02 len=2 > AA 55\n");
    // Entry 1 is the write, since the log keeps the order of the transfers.
    EXPECT_EQ(device_->Log().Entries()[1].driverBlock, Bytes(out.begin(), out.end()));
}

TEST_F(DriverIoctls, AnOverlappedHandleRefusesACallWithoutOverlapped) {
    std::vector<uint8_t> buffer = ControlBuffer(0xC0, 0xA2, 0, 0, 1);
    DWORD returned = 0;
    // Refused in the call itself, not through a pending result, which is why the Ioctl helper is
    // not used.
    EXPECT_FALSE(DeviceIoControl(file_, IoctlControl, buffer.data(), DWORD(buffer.size()), buffer.data(),
                                 DWORD(buffer.size()), &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(device_->Log().Size(), 0u);  // nothing was sent
}

TEST_F(DriverIoctls, AHandleWithoutOverlappedCompletesInTheCall) {
    // Flags of 0 leave out FILE_FLAG_OVERLAPPED, so the call blocks until done and reports its
    // count through returned.
    HANDLE plain = OpenDevice(device_->InterfacePath(), FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    std::vector<uint8_t> buffer = ControlBuffer(0xC0, 0xA3, 0, 0, 8);
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(plain, IoctlControl, buffer.data(), DWORD(buffer.size()), buffer.data(),
                                DWORD(buffer.size()), &returned, nullptr));
    // Eight bytes were requested, but the count follows the reply: 38 + 3 = 41.
    EXPECT_EQ(returned, BlockSize + 3);  // the default feature reply is 3 bytes
    EXPECT_TRUE(CloseHandle(plain));
}

// The lengths of 37 are one byte short of the block. These calls still report pending first, and
// the refusal comes with the result.
TEST_F(DriverIoctls, BadCallsFailWithoutReachingTheDevice) {
    std::vector<uint8_t> buffer = ControlBuffer(0xC0, 0xA2, 0, 0, 1);
    struct Case {
        const char* what;
        DWORD code;
        DWORD inLength;
        DWORD outLength;
    };
    for (const Case& c : {Case{"unknown code", 0x220024, DWORD(buffer.size()), DWORD(buffer.size())},
                          Case{"input shorter than the block", IoctlControl, 37, DWORD(buffer.size())},
                          Case{"read output shorter than the block", IoctlControl, DWORD(buffer.size()), 37}}) {
        const Outcome outcome = Ioctl(c.code, buffer.data(), c.inLength, buffer.data(), c.outLength);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.error, ERROR_INVALID_PARAMETER) << c.what;
    }
    EXPECT_EQ(device_->Log().Size(), 0u);

    OVERLAPPED overlapped{};
    // A null handle is refused at once, with no pending stage; 39 is a valid length of block plus
    // one byte, so the handle alone is at fault.
    EXPECT_FALSE(DeviceIoControl(nullptr, IoctlControl, buffer.data(), 39, buffer.data(), 39, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetOverlappedResult(file_, nullptr, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DriverIoctls, AnUnpluggedDeviceFailsWithDeviceNotConnected) {
    // The file handle stays open across the unplugging, so the error comes from the next transfer
    // on it.
    SimBus::Instance().Detach(device_);
    auto in = BulkBlock(0x86);
    std::array<uint8_t, 4> data{};
    const Outcome outcome = Ioctl(IoctlBulk, in.data(), BlockSize, data.data(), DWORD(data.size()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
}  // namespace winapi::test
