// Shared fixture of the usbsim tests: an empty bus per test, a firmware model
// that records what reaches it, and a bounded wait for work on another thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <usbsim/ErrorCodes.h>
#include <usbsim/HostFaces.h>
#include <usbsim/SimBus.h>

#include "common/HangLimit.h"

namespace usbsim::test {

// A product that no family model serves, so only the built-in firmware answers.
constexpr uint16_t BareProduct = 0x80FF;

class UsbSimTest : public ::testing::Test {
protected:
    void SetUp() override { SimBus::Instance().Reset(); }
    // Also ends bulk reads that a failed test left blocked.
    void TearDown() override { SimBus::Instance().Reset(); }

    static std::shared_ptr<Connection> Open(const std::shared_ptr<SimDevice>& device, uint32_t shareMode = 3) {
        uint32_t error = 0;
        auto connection = OpenInterface(device->InterfacePath(), shareMode, error);
        EXPECT_EQ(error, 0u);
        return connection;
    }
};

// Answers one request code with fixed bytes and records the OUT data and bulk writes it sees.
class RecordingModel : public FirmwareModel {
public:
    RecordingModel(uint8_t request, Bytes reply) : request_(request), reply_(std::move(reply)) {}

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override {
        if (setup.bRequest != request_) return std::nullopt;
        outData_ = outData;
        return ControlReply::Ack(reply_);
    }
    void BulkOut(uint8_t pipe, ByteView data) override {
        bulkPipe_ = pipe;
        bulkData_.assign(data.begin(), data.end());
    }

    Bytes outData_;
    uint8_t bulkPipe_ = 0;
    Bytes bulkData_;

private:
    uint8_t request_;
    Bytes reply_;
};

// Runs `work` on a thread of its own; the returned future can be waited on with
// a bound. The thread is detached so that a hang fails the test instead of
// blocking it.
template <class Work>
auto RunOnThread(Work work) {
    using Result = decltype(work());
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
    return future;
}

}  // namespace usbsim::test
