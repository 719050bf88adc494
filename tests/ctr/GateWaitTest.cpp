// Gate selection and the wait for a gate event: the wait blocks on the bulk
// pipe of its selector until the device reports, or the device goes away.
#include <chrono>
#include <future>
#include <vector>

#include "CountersFixture.h"
#include "common/HangLimit.h"
#include "core/Transfer.h"

namespace {

using namespace std::chrono_literals;


TEST_F(CountersTest, SelectGateTakesGatesOfEveryBlock) {
    AttachCounters(FiveGatedBlocks);
    EXPECT_EQ(CTR_8254SelectGate(Slot, 14), ERROR_SUCCESS);  // 3 * Counters - 1
    EXPECT_EQ(CTR_8254SelectGate(Slot, 15), ERROR_INVALID_ADDRESS);
    // Cut to 16 bits this would be gate 0, a valid one, so the range check must see the full
    // 32-bit value.
    EXPECT_EQ(CTR_8254SelectGate(Slot, 0x10000), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 24 000E 0000 0000\n");
    EXPECT_EQ(Chip().SelectedGate(), 14);
}

TEST_F(CountersTest, WaitGatesAreArmedAndEnded) {
    AttachCounters(FiveGatedBlocks);
    // Gate 15 is tried in either position, since each of the two must be in range on its own
    // before anything is sent.
    EXPECT_EQ(CTR_SetWaitGates(Slot, 2, 15), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(CTR_SetWaitGates(Slot, 15, 2), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(CTR_SetWaitGates(Slot, 2, 5), ERROR_SUCCESS);
    // Both gates travel in the index field, the second in the high byte: 5 and 2 give 0502.
    EXPECT_EQ(Chip().WaitGates(), std::make_pair(uint8_t{2}, uint8_t{5}));
    EXPECT_EQ(CTR_EndWaitGates(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Chip().WaitGates(), std::nullopt);
    EXPECT_EQ(Sent(),
              "CTRL KD 40 27 0000 0502 0000\n"
              "CTRL KD 40 29 0000 0000 0000\n");
}

TEST_F(CountersTest, WaitForGateRefusesOtherSelectors) {
    AttachCounters(FiveGatedBlocks);
    uint16_t report = 0;
    EXPECT_EQ(CTR_WaitForGate(Slot, 2, &report), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(CTR_WaitForGate(Slot, 0xFF, &report), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(Sent(), "");
}

TEST_F(CountersTest, WaitForGateReturnsTheReportOfItsPipe) {
    struct Case {
        usbsim::Binding binding;
        uint8_t selector;
        uint8_t pipe;
        const char* sent;
    };
    // The selector picks the endpoint, 0 for 82 and 1 for 86, whichever driver the device is bound
    // to.
    const std::vector<Case> cases = {
        {usbsim::Binding::KernelDriver, 0, PipeEP2In, "BULK-IN KD 82 len=2 < 34 12\n"},
        {usbsim::Binding::KernelDriver, 1, PipeEP6In, "BULK-IN KD 86 len=2 < 34 12\n"},
        {usbsim::Binding::WinUSB, 0, PipeEP2In, "BULK-IN WU 82 len=2 < 34 12\n"},
        {usbsim::Binding::WinUSB, 1, PipeEP6In, "BULK-IN WU 86 len=2 < 34 12\n"},
    };
    // The index doubles as the slot number, which holds because each pass attaches exactly one
    // device.
    for (uint32_t slot = 0; slot < cases.size(); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.sent);
        const auto device = AttachCounters(FiveGatedBlocks, c.binding);  // takes the next slot
        uint16_t report = 0;
        // The task writes to report by reference. The future is declared after it and so destroyed
        // first, and its destructor waits for the task, so the reference stays valid.
        auto wait = std::async(std::launch::async, [&] { return CTR_WaitForGate(slot, c.selector, &report); });
        // Nothing is reported yet, so the wait is still blocked.
        EXPECT_NE(wait.wait_for(0s), std::future_status::ready);
        // One byte more than the wait asks for: the transfer takes two, and 34 12 in little-endian
        // order make 0x1234.
        device->QueueBulkIn(c.pipe, {0x34, 0x12, 0x56});
        ASSERT_EQ(wait.wait_for(HangLimit), std::future_status::ready);
        EXPECT_EQ(wait.get(), ERROR_SUCCESS);
        EXPECT_EQ(report, 0x1234);
        EXPECT_EQ(SentTo(*device), c.sent);
    }
}

TEST_F(CountersTest, UnpluggingEndsAWaitForGate) {
    AttachCounters(FiveGatedBlocks);
    // A marker value: a wait that ends without a report must leave the caller's variable as it
    // was.
    uint16_t report = 0x7777;
    auto wait = std::async(std::launch::async, [&] { return CTR_WaitForGate(Slot, 1, &report); });
    // Nothing makes the wait start first, so the device may leave before or during the read; both
    // orders must end in ERROR_DEVICE_REMOVED.
    Unplug(DevicePtr());
    ASSERT_EQ(wait.wait_for(HangLimit), std::future_status::ready);
    EXPECT_EQ(wait.get(), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(report, 0x7777);
    EXPECT_EQ(CTR_EndWaitGates(Slot), ERROR_DEVICE_REMOVED);  // the slot stays lost
}

}  // namespace
