// The software start: its request, the sample it zeroes, and its checks in order.
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "common/InaccessiblePage.h"

namespace {

using ImmediateReadTest = ScanTest;

// GoogleTest runs SetUp and TearDown once around the body; the loop runs its own pair as well, so
// each case meets a newly attached device.
TEST_F(ImmediateReadTest, SendsTheStartWithTheChannelAndZeroesTheSample) {
    struct Case {
        Binding binding;
        // The channel is 32 bits wide but the request carries 16, so 0x12345 goes out as 2345
        // instead of being refused.
        uint32_t channel;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Binding::KernelDriver, 0, "CTRL KD 40 BF 0000 0000 0000\n"},
        {Binding::KernelDriver, 5, "CTRL KD 40 BF 0000 0005 0000\n"},
        {Binding::WinUSB, 0x12345, "CTRL WU 40 BF 0000 2345 0000\n"},  // the low 16 bits
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(Analog16, c.binding);
        ClearLog();
        // 0xEEEE beforehand makes the zero below proof of a write; a sample that began at 0 would
        // pass without one.
        uint16_t sample = Untouched16;
        EXPECT_EQ(ADC_GetImmediate(Slot, c.channel, &sample), ERROR_SUCCESS) << c.channel;
        EXPECT_EQ(sample, 0) << c.channel;
        EXPECT_EQ(Sent(), c.expected) << c.channel;
        TearDown();
    }
}

// Checks in order: device, bulk input, a bulk acquisition, the sample pointer.
TEST_F(ImmediateReadTest, RefusalsSendNothing) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // Not null, so it gets past the null check and reaches the test for write access.
    auto* unwritable = reinterpret_cast<uint16_t*>(page.Bytes());
    struct Case {
        std::string name;
        uint16_t productId;
        bool bulkAcquisition;
        uint16_t* pSample;
        uint32_t expected;
    };
    // The first three cases pass a null sample too. Getting their own code instead of
    // ERROR_INVALID_PARAMETER shows that their check comes before the pointer's.
    const std::vector<Case> cases = {
        {"no analog input", NoAnalogInput, false, nullptr, ERROR_BAD_TOKEN_TYPE},
        {"immediate inputs only", TwoImmediateInputs, false, nullptr, ERROR_BAD_TOKEN_TYPE},
        {"bulk acquisition running", Analog16, true, nullptr, ERROR_TOO_MANY_OPEN_FILES},
        {"nil sample", Analog16, false, nullptr, ERROR_INVALID_PARAMETER},
        {"sample not writable", Analog16, false, unwritable, ERROR_NOACCESS},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(c.productId);
        if (c.bulkAcquisition) KeepBulkAcquisitionRunning();
        ClearLog();
        EXPECT_EQ(ADC_GetImmediate(Slot, 0, c.pSample), c.expected) << c.name;
        EXPECT_EQ(Sent(), "") << c.name;
        TearDown();
    }
    // The index is checked ahead of the pointer: null is passed here as well, yet the index code
    // comes back.
    EXPECT_EQ(ADC_GetImmediate(40, 0, nullptr), ERROR_INVALID_INDEX);
}

TEST_F(ImmediateReadTest, ContinuousAcquisitionIsNotTested) {
    AttachDevice(Analog16);
    ClearLog();
    // Only whether the continuous threads are there counts, so a stand-in address will do.
    alignas(8) static char standIn[8];
    DeviceTable[Slot].ADCContAcqWorker = reinterpret_cast<TADCContAcqWorker*>(standIn);
    uint16_t sample = Untouched16;
    EXPECT_EQ(ADC_GetImmediate(Slot, 0, &sample), ERROR_SUCCESS);
    // Taken back right after the call, since the address holds plain bytes and no worker object.
    DeviceTable[Slot].ADCContAcqWorker = nullptr;
    EXPECT_EQ(Sent(), "CTRL KD 40 BF 0000 0000 0000\n");
}

TEST_F(ImmediateReadTest, AFailedStartGivesItsCode) {
    AttachDevice(Analog16);
    FailRequest(0xBF);
    uint16_t sample = Untouched16;
    EXPECT_EQ(ADC_GetImmediate(FirstDeviceIndex, 0, &sample), DeviceNotReady);
    // The sample is zeroed even when the start fails, so only the return value tells the two
    // outcomes apart.
    EXPECT_EQ(sample, 0);
}

}  // namespace
