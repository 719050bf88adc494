// Operations on one slot from several threads while other threads close,
// clear, unplug and replug its device, each replug with a product of another
// width, so that every first use resizes the slot's output image. The
// sanitizer builds find a race or a heap fault here; every thread must end.

#include <gtest/gtest.h>

#include <TARQEN.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <vector>

#include "common/DeviceFixture.h"
#include "common/HangLimit.h"
#include "core/CoreExports.h"
#include "core/DeviceTable.h"
#include "support/ExportGuard.h"

namespace tarqen::test {
namespace {

constexpr uint16_t FourPorts = 0x800C;
constexpr uint16_t NinePorts = 0x803C;
constexpr uint32_t NinePortBytes = 9;
constexpr int Replugs = 60;
// Every operation goes to the one device wherever the scan put it.
constexpr uint32_t TheDevice = FirstDeviceIndex;

class SlotReinitializationStressTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        EnsureLibraryStarted();
    }

    // Runs `step` on its own thread until the replugging ends.
    void RunUntilDone(std::function<void()> step) {
        threads_.push_back(std::async(std::launch::async, [this, step = std::move(step)] {
            while (!done_) step();
        }));
    }

    // Every thread ends within the hang limit once the replugging is over.
    bool AllEnded() {
        bool ended = true;
        for (auto& thread : threads_) ended = thread.wait_for(HangLimit) == std::future_status::ready && ended;
        return ended;
    }

    std::atomic<bool> done_{false};
    std::vector<std::future<void>> threads_;
};

TEST_F(SlotReinitializationStressTest, OperationsCloseClearAndReplugOnOneSlotFromEightThreads) {
    auto device = AttachAndScan(FourPorts);
    for (int writer = 0; writer < 3; ++writer)
        RunUntilDone([] {
            uint8_t ports[NinePortBytes] = {0x5A, 0xA5, 1, 2, 3, 4, 5, 6, 7};
            DIO_WriteAll(TheDevice, ports);
        });
    RunUntilDone([] {
        uint8_t ports[NinePortBytes] = {};
        DIO_ReadAll(TheDevice, ports);
    });
    RunUntilDone([] {
        uint32_t pid = 0, dioBytes = 0, counters = 0;
        QueryDeviceInfo(TheDevice, &pid, nullptr, nullptr, &dioBytes, &counters);
    });
    RunUntilDone([] {
        TARQEN_CloseDevice(TheDevice);
        GetDevices();
    });
    RunUntilDone([] { ClearDevices(); });

    for (int replug = 0; replug < Replugs; ++replug) {
        Unplug(device);
        device = replug % 2 == 0 ? Attach(NinePorts, Binding::KernelDriver) : Attach(FourPorts, Binding::WinUSB);
        GetDevices();
    }
    done_ = true;
    ASSERT_TRUE(AllEnded()) << "an operation hung";

    // The library still serves the device plugged in last, once the slots of
    // devices unplugged before their first use are closed.
    for (uint32_t slot = 0; slot < MaxDevices; ++slot) TARQEN_CloseDevice(slot);
    GetDevices();
    uint32_t pid = 0, dioBytes = 0;
    ASSERT_EQ(QueryDeviceInfo(TheDevice, &pid, nullptr, nullptr, &dioBytes, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(pid, FourPorts);
    EXPECT_EQ(dioBytes, 4u);
    uint8_t ports[NinePortBytes] = {1, 2, 3, 4};
    EXPECT_EQ(DIO_WriteAll(TheDevice, ports), ERROR_SUCCESS);
}

}  // namespace
}  // namespace tarqen::test
