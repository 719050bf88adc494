// Scripted replies: precedence over firmware, newest first, counts, reported
// sizes on the driver face, and delays.
#include <array>
#include <chrono>

#include "usbsim/UsbSimTest.h"

namespace usbsim::test {
namespace {

constexpr uint32_t IoctlControl = 0x220020;
// The control block that precedes the data in a driver buffer; the first data byte is at offset
// 38.
constexpr uint32_t BlockSize = 38;

// The tests put scripted replies on a bare device and watch how the feature query 0xA3 is
// answered. That request also has a built-in answer, so it shows whether a script, a model or the
// firmware replied. `Reply` builds a script and `Feature` sends the query over the WinUSB
// connection, returning the answer as plain bytes. The test of reported sizes attaches a device of
// its own, because it needs the kernel-driver binding.
class Scripts : public UsbSimTest {
protected:
    void SetUp() override {
        UsbSimTest::SetUp();
        device_ = SimBus::Instance().Attach(BareProduct, Binding::WinUSB);
        connection_ = Open(device_);
    }

    // The reply to a vendor IN request 0xA3 of `length` bytes, as the WinUSB face returns it.
    Bytes Feature(uint16_t length = 8) {
        Bytes buffer(length);
        FaceResult result = WinUsbControl(*connection_, {0xC0, 0xA3, 0, 0, length}, buffer.data(), length);
        // A failure is returned as 0xEE and the low byte of the error code, so that a test can
        // compare success and failure in the same way.
        if (!result.ok) return {0xEE, static_cast<uint8_t>(result.error)};
        buffer.resize(result.bytes);
        return buffer;
    }

    // With the default of -1 the script keeps answering until it is cleared or a newer match takes
    // precedence.
    static ScriptedReply Reply(Bytes data, int times = -1) {
        ScriptedReply reply;
        reply.reply = ControlReply::Ack(std::move(data));
        reply.times = times;
        return reply;
    }

    std::shared_ptr<SimDevice> device_;
    std::shared_ptr<Connection> connection_;
};

TEST_F(Scripts, TheNewestMatchingScriptAnswersUntilItsTimesRunOut) {
    device_->Script(RequestMatch::Request(0xA3), Reply({1}));
    device_->Script({0xC0, 0xA3, 0x0000, std::nullopt}, Reply({2}, 2));
    device_->Script(RequestMatch::Request(0xA2), Reply({3}));  // matches no feature query
    // The newest script is for another request and is passed over. The second one answers twice
    // and is then used up, after which the oldest takes over without a limit.
    EXPECT_EQ(Feature(), Bytes{2});
    EXPECT_EQ(Feature(), Bytes{2});
    EXPECT_EQ(Feature(), Bytes{1});
    EXPECT_EQ(Feature(), Bytes{1});
    device_->ClearScripts();
    EXPECT_EQ(Feature(), (Bytes{0x03, 0x00, 0x02}));  // the built-in firmware again
}

TEST_F(Scripts, AScriptedFailureAndAReplyLongerThanAskedFor) {
    // The fields are the reply, the reported size, the delay and the number of times; this failure
    // is given once.
    device_->Script(RequestMatch::Request(0xA3), {ControlReply::Fail(error::NotSupported), std::nullopt, {}, 1});
    EXPECT_EQ(Feature(), (Bytes{0xEE, error::NotSupported}));
    device_->Script(RequestMatch::Request(0xA3), Reply({1, 2, 3, 4}));
    EXPECT_EQ(Feature(2), (Bytes{1, 2}));
    // 50 is the Windows code for an unsupported request. The second line holds only the two bytes
    // that were delivered, not the four that were scripted.
    EXPECT_EQ(device_->Log().Text(), "CTRL WU C0 A3 0000 0000 0008 FAIL 50\nCTRL WU C0 A3 0000 0000 0002 < 01 02\n");
}

TEST_F(Scripts, ReportedBytesReplaceTheDriverCount) {
    auto driverDevice = SimBus::Instance().Attach(BareProduct, Binding::KernelDriver);
    auto connection = Open(driverDevice);
    struct Case {
        std::optional<uint32_t> reported;
        uint32_t expected;
    };
    // Without a reported size the count is the block and the two data bytes, 38 + 2 = 40. The
    // others are passed on unchanged, even 100, which is more than the 42-byte buffer, and 5,
    // which is less than the block.
    for (const Case& c : {Case{std::nullopt, BlockSize + 2}, Case{100, 100}, Case{38, 38}, Case{5, 5}}) {
        ScriptedReply reply = Reply({0xAB, 0xCD});
        reply.reportedBytes = c.reported;
        // The scripts of earlier passes have no limit and remain on the device, but the newest one
        // answers, so each pass sees its own.
        driverDevice->Script(RequestMatch::Request(0xA3), reply);
        // The block begins with the setup packet: request type, request, value, index and the low
        // byte of the length, 4. The same buffer serves as input and output.
        std::array<uint8_t, BlockSize + 4> buffer{0xC0, 0xA3, 0, 0, 0, 0, 4};
        FaceResult result = DriverIoctl(*connection, IoctlControl, buffer.data(), buffer.size(), buffer.data(),
                                        buffer.size());
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.bytes, c.expected);
        // The data is at its usual place whatever count was reported, so the reported size changes
        // the count alone.
        EXPECT_EQ(buffer[BlockSize], 0xAB);
    }
}

TEST_F(Scripts, ADelayIsSleptBeforeTheAnswer) {
    ScriptedReply reply = Reply({9});
    reply.delay = std::chrono::milliseconds(30);
    device_->Script(RequestMatch::Request(0xA3), reply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Feature(), Bytes{9});
    // Only a lower bound is checked, so a slow machine cannot make this fail.
    EXPECT_GE(std::chrono::steady_clock::now() - start, reply.delay);
}

TEST_F(Scripts, ModelsAnswerBeforeTheFirmwareAndAfterScripts) {
    auto model = std::make_shared<RecordingModel>(0xA3, Bytes{0x42});
    device_->AddModel(model);
    EXPECT_EQ(Feature(), Bytes{0x42});
    device_->Script(RequestMatch::Request(0xA3), Reply({7}, 1));
    EXPECT_EQ(Feature(), Bytes{7});
    // The script was good for one answer, so the model is asked again.
    EXPECT_EQ(Feature(), Bytes{0x42});

    Bytes data = {1, 2};
    // The same request code as OUT also reaches the model ahead of the firmware, which would stall
    // it.
    ASSERT_TRUE(WinUsbControl(*connection_, {0x40, 0xA3, 0, 0, 2}, data.data(), 2).ok);
    EXPECT_EQ(model->outData_, data);
}

}  // namespace
}  // namespace usbsim::test
