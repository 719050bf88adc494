// The fast internally timed scan: the block it prepares, the mode request,
// scans started by counter 2 and averaged per range group, the reset, and
// how each step fails.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FastScanFixture.h"
#include "adc/FastScans.h"
#include "common/InaccessiblePage.h"

namespace {

// Checks the fast scan calls by comparing the control requests, the device's block, the slot's
// arrays and the computed volts with known values. AttachWithBlock plants a known block. The
// initialization saves it in the slot, writes a changed one and switches the mode on; a scan then
// requests samples and averages them per channel, and the reset writes the saved block back. Scans
// rely on the arrays the initialization left in the slot, so the order of the calls matters.
// Expected volts come from the formula that also feeds the device, so GenerateSamples must be
// given the oversampling actually in use.
struct FastITTest : FastScanTest {
    usbsim::FastITModeModel& Mode() { return *Device().GetModel<usbsim::FastITModeModel>(); }

    // The control requests of one scan of `samples` samples, started by counter 2.
    static std::string ScanControls(uint32_t samples) {
        return SamplesLine(samples) + "CTRL KD 40 21 B000 0000 0000\nCTRL KD 40 21 B200 0000 0000\n";
    }
};

TEST_F(FastITTest, InitSavesTheBlockWritesTheFastBlockAndSwitchesTheModeOn) {
    struct Case {
        uint16_t productId;
        uint8_t oversample;
        Bytes scanBytes;  // bytes 18 to 20 of the fast block
    };
    // The first scan byte holds the low half of the end channel in its high nibble, and byte 20
    // holds the upper half the same way: end channel 63 is 0x3F, which gives 0xF0 and 0x30.
    // Oversampling below 3 is raised to 3. Blocks of 20 bytes have no byte 20.
    const std::vector<Case> cases = {
        {Analog16, 0, {0xF0, 3}},         // channels 0-15, oversampling raised
        {Analog64, 7, {0xF0, 7, 0x30}},   // channels 0-63, oversampling kept
        {Analog160, 2, {0xF0, 3, 0x30}},  // capped at 64 channels
    };
    for (const auto& c : cases) {
        SetUp();
        const Bytes saved = AttachWithBlock(c.productId, c.oversample);
        // The sixteen range bytes are carried over unchanged.
        Bytes fast(saved.begin(), saved.begin() + 16);
        fast.push_back(0);     // CalMode
        fast.push_back(0x15);  // the trigger's bit 4 kept, mode 5
        fast.insert(fast.end(), c.scanBytes.begin(), c.scanBytes.end());

        EXPECT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS) << c.productId;
        // The order matters: the old block is read before it is overwritten, and the mode goes on
        // only once the new block is in place.
        EXPECT_EQ(Controls(), GetConfigLine(saved) + SetConfigLine(fast) + FastITModeLine(1)) << c.productId;
        EXPECT_EQ(Model().Config(), fast) << c.productId;
        EXPECT_EQ(Slot0().FastITConfig, fast) << c.productId;
        // The saved copy is the whole original, with its own CalMode and trigger byte, so that a
        // reset can restore it.
        EXPECT_EQ(Slot0().FastITBakConfig, saved) << c.productId;
        EXPECT_TRUE(Mode().ModeOn()) << c.productId;
        TearDown();
    }
}

// Group 0 skips its first four samples, the other groups only the first.
TEST_F(FastITTest, ScanAveragesEachChannelByItsRangeGroup) {
    struct Case {
        uint16_t productId;
        uint8_t oversample;
        uint32_t channelCount;  // set after the initialization; 0: as initialized
        uint32_t channels;
        uint32_t group0Channels;  // with RangeShift 0 one channel, with 2 four
    };
    const std::vector<Case> cases = {
        {Analog16, 0, 0, 16, 1},   // oversampling 3: group 0 uses only sample 3
        {Analog64, 10, 6, 6, 4},   // group 0 averages samples 4-10, the others 1-10
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock(c.productId, c.oversample);
        ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
        if (c.channelCount) {
            ASSERT_EQ(ADC_SetFastITScanVChannels(Slot, c.channelCount), ERROR_SUCCESS);
        }
        // Mirrors the minimum the initialization applies: 0 becomes 3, while 10 stays.
        const uint32_t oversample = std::max<uint32_t>(c.oversample, 3);
        GenerateSamples(oversample);
        ClearLog();
        // Four elements more than the scan has channels, to catch a write past the last one.
        std::vector<double> volts(c.channels + 4, UntouchedVolts);

        ASSERT_EQ(ADC_GetFastITScanV(Slot, volts.data()), ERROR_SUCCESS) << c.productId;
        // Each channel is sampled once plus the oversampling: 16 channels at 3 make 64 samples or
        // 128 bytes, and 6 channels at 10 make 66 samples or 132 bytes.
        const uint32_t samples = c.channels * (oversample + 1);
        EXPECT_EQ(Controls(), ScanControls(samples)) << c.productId;
        EXPECT_EQ(BulkReads(), BulkLine(2 * samples)) << c.productId;
        const uint8_t shift = Slot0().RangeShift;
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            // Group 0 starts at sample 4 but never past the last one. With oversampling 3 it
            // starts at 3 and has a single sample to average.
            const uint32_t first = ch < c.group0Channels ? std::min<uint32_t>(4, oversample) : 1;
            // The group is the channel shifted right by RangeShift. With a shift of 2, channels 0
            // to 3 use range byte 0x10, and channels 4 and 5 use 0x11.
            EXPECT_DOUBLE_EQ(volts[ch], MeanVolts(ch, first, oversample, static_cast<uint8_t>(0x10 + (ch >> shift))))
                << c.productId << " channel " << ch;
        }
        for (uint32_t ch = c.channels; ch < volts.size(); ++ch) EXPECT_EQ(volts[ch], UntouchedVolts) << ch;
        TearDown();
    }
}

// A 20-byte device in a slot whose arrays a 21-byte device left: before its
// own initialization it scans with its own layout, byte 20 being no part of
// its limits.
TEST_F(FastITTest, ScanReadsTheLimitsAsTheDeviceInTheSlotHasThem) {
    AttachWithBlock(Analog64, 3);
    ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);  // channels 0-63: bytes 18 and 20 are 0xF0, 0x30
    TakeOverSlot(Analog16, 15, 3);
    // Confirms the setup: the slot still holds the 21-byte array of the former device, although
    // the present one has 20 bytes.
    ASSERT_EQ(Slot0().FastITConfig.size(), WideConfigBytes);
    uint8_t on = 1;  // the device is still in the fast mode
    // Switches the mode on directly, because an initialization would replace the old arrays this
    // test depends on.
    ASSERT_EQ(GenericVendorWrite(Slot, VR_FastITMode, FastITModeValue, 0, 1, &on), ERROR_SUCCESS);
    GenerateSamples(3);
    ClearLog();
    // Room for 64 channels, so that a scan using the former device's limits would show in the
    // volts.
    std::vector<double> volts(64, UntouchedVolts);
    EXPECT_EQ(ADC_GetFastITScanV(Slot, volts.data()), ERROR_SUCCESS);
    // 16 channels of 4 samples are 64. Counting byte 20 would make it 64 channels and 256 samples.
    EXPECT_EQ(Controls(), ScanControls(64));
    for (uint32_t ch = 0; ch < 16; ++ch)
        EXPECT_DOUBLE_EQ(volts[ch], MeanVolts(ch, ch == 0 ? 3 : 1, 3, static_cast<uint8_t>(0x10 + ch))) << ch;
    for (uint32_t ch = 16; ch < volts.size(); ++ch) EXPECT_EQ(volts[ch], UntouchedVolts) << ch;
}

// Channels 128-159 lie in range groups 16-19, past the block's range bytes:
// they are converted with the last range byte.
TEST_F(FastITTest, ChannelsPastTheLastRangeByteUseIt) {
    for (uint8_t code = 0; code <= MaxRangeCode; ++code) {
        SetUp();
        Bytes block = AttachWithBlock(Analog160, 3);
        // Only the last range byte changes, and it takes each code in turn, so a channel converted
        // with another byte would give other volts for most codes.
        block[RangeCodeBytes - 1] = code;
        Model().SetConfig(block);
        ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
        // The initialization stops at 64 channels, so the count has to be raised to reach the
        // channels past 127.
        ASSERT_EQ(ADC_SetFastITScanVChannels(Slot, 160), ERROR_SUCCESS);
        // The highest count is 400 * 159 + 7 * 3 = 63621, which still fits in 16 bits.
        GenerateSamples(3);
        std::vector<double> volts(160, UntouchedVolts);
        ASSERT_EQ(ADC_GetFastITScanV(Slot, volts.data()), ERROR_SUCCESS) << "code " << int{code};
        // Channel 127 is the last one with a range byte of its own, in group 15. Channels 128, 151
        // and 159 lie in groups 16, 18 and 19.
        for (const uint32_t channel : {127u, 128u, 151u, 159u})
            EXPECT_DOUBLE_EQ(volts[channel], MeanVolts(channel, 1, 3, code))
                << "code " << int{code} << ", channel " << channel;
        TearDown();
    }
}

TEST_F(FastITTest, ChannelCountSetsTheEndChannelOnly) {
    struct Case {
        uint16_t productId;
        uint32_t channelCount;
        uint8_t scanLimits;
        uint8_t scanLimitsHigh;  // 21-byte blocks
    };
    // The end channel is the count less one: 200 is capped at 160, which gives 159 or 0x9F and so
    // the bytes 0xF0 and 0x90. A count of 5 gives end channel 4 and the byte 0x40.
    const std::vector<Case> cases = {
        {Analog160, 200, 0xF0, 0x90},  // capped at the device's 160 channels, not at 64
        {Analog160, 1, 0x00, 0x00},
        {Analog64, 64, 0xF0, 0x30},
        {Analog16, 5, 0x40, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock(c.productId, 0);
        ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
        // Starts from the block in the slot and changes only the limits, so any other altered byte
        // fails the comparison.
        Bytes expected = Slot0().FastITConfig;
        expected[ScanLimitsOffset] = c.scanLimits;
        // On a 20-byte block the high byte does not exist, and the case's value for it is not
        // used.
        if (expected.size() == WideConfigBytes) expected[ScanLimitsHighOffset] = c.scanLimitsHigh;
        ClearLog();
        EXPECT_EQ(ADC_SetFastITScanVChannels(Slot, c.channelCount), ERROR_SUCCESS) << c.channelCount;
        EXPECT_EQ(Controls(), SetConfigLine(expected)) << c.channelCount;  // no mode request
        EXPECT_EQ(Slot0().FastITConfig, expected) << c.channelCount;
        TearDown();
    }
}

TEST_F(FastITTest, NoChannelsAreRefusedAndNothingIsSent) {
    AttachWithBlock(Analog64, 0);
    ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
    const Bytes fast = Slot0().FastITConfig;
    ClearLog();
    EXPECT_EQ(ADC_SetFastITScanVChannels(Slot, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "");
    // The refusal comes before the slot's block is touched, so the next scan still uses the old
    // limits.
    EXPECT_EQ(Slot0().FastITConfig, fast);
}

TEST_F(FastITTest, ResetWritesTheSavedBlockBackAndSwitchesTheModeOff) {
    const Bytes saved = AttachWithBlock(Analog64, 0);
    ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
    const Bytes fast = Slot0().FastITConfig;
    ClearLog();
    EXPECT_EQ(ADC_ResetFastITScanV(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Controls(), SetConfigLine(saved) + FastITModeLine(0));
    EXPECT_EQ(Model().Config(), saved);
    // The block alone is not enough: the device must also have left the fast mode.
    EXPECT_FALSE(Mode().ModeOn());
    EXPECT_EQ(Slot0().FastITConfig, fast);  // kept for the next scans

    // A second initialization without a reset saves the fast block itself.
    ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
    // This one reads back the fast block already in the device, which replaces the original in the
    // slot. From here on a reset can no longer restore the original.
    ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
    ClearLog();
    EXPECT_EQ(ADC_ResetFastITScanV(Slot), ERROR_SUCCESS);
    EXPECT_EQ(Controls(), SetConfigLine(fast) + FastITModeLine(0));
}

TEST_F(FastITTest, FailedStepsOfTheInitializationPutTheSavedBlockBack) {
    struct Case {
        std::string name;
        uint8_t failedRequest;
        std::function<std::string(const Bytes& saved, const Bytes& fast)> expected;
    };
    // The log puts the failure on the same line as the request, which is why the expected request
    // lines lose their newline first.
    const std::string fail = " FAIL " + std::to_string(DeviceNotReady) + "\n";
    auto withoutNewline = [](std::string line) { return line.substr(0, line.size() - 1); };
    // A failed read has written nothing, so nothing is put back. After a failed write or mode
    // request the saved block is written again, and no request to switch the mode off follows.
    const std::vector<Case> cases = {
        {"read", usbsim::AnalogInputModel::GetConfigRequest,
         [&](const Bytes&, const Bytes&) { return "CTRL KD C0 D2 0000 0000 0015" + fail; }},
        {"write", usbsim::AnalogInputModel::SetConfigRequest,
         [&](const Bytes& saved, const Bytes& fast) {
             return GetConfigLine(saved) + withoutNewline(SetConfigLine(fast)) + fail + SetConfigLine(saved);
         }},
        {"mode", usbsim::FastITModeModel::ModeRequest,
         [&](const Bytes& saved, const Bytes& fast) {
             return GetConfigLine(saved) + SetConfigLine(fast) + withoutNewline(FastITModeLine(1)) + fail +
                    SetConfigLine(saved);
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        const Bytes saved = AttachWithBlock(Analog64, 0);
        // One failure only, so the write that restores the saved block gets through.
        FailRequest(c.failedRequest, 1);
        EXPECT_EQ(ADC_InitFastITScanV(Slot), DeviceNotReady) << c.name;
        const Bytes fast = Slot0().FastITConfig;
        EXPECT_EQ(Controls(), c.expected(saved, fast)) << c.name;
        EXPECT_EQ(Model().Config(), saved) << c.name;
        if (c.name == "mode") {
            // The slot and the device differ after this failure: the device has its old block
            // back, while the slot keeps the fast one.
            EXPECT_EQ(fast[TriggerModeOffset], 0x15) << "the new block stays in the slot";
        }
        TearDown();
    }
}

// A scan whose samples do not come in time answers 1460 once its worker,
// aborted, has ended; the next scan runs at once.
TEST_F(FastITTest, ScanThatTimesOutEndsItsWorker) {
    AttachWithBlock(Analog16, 0);
    ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
    GenerateSamples(3);
    // Only one request is held back, so the second scan is not affected.
    WithholdSamples();
    std::vector<double> volts(16, UntouchedVolts);
    EXPECT_EQ(ADC_GetFastITScanV(Slot, volts.data()), ERROR_TIMEOUT);
    EXPECT_EQ(volts, std::vector<double>(16, UntouchedVolts));
    // A wait of zero succeeds only if the thread has already ended. The worker object itself is
    // still in the slot.
    EXPECT_EQ(WaitForSingleObject(DeviceTable[Slot].ADCWorker->Handle(), 0), WAIT_OBJECT_0);

    // 16 channels of 4 samples each.
    Device().QueueBulkIn(0x86, Model().Samples(64));  // the next scan's samples
    EXPECT_EQ(ADC_GetFastITScanV(Slot, volts.data()), ERROR_SUCCESS);
    EXPECT_DOUBLE_EQ(volts[15], MeanVolts(15, 1, 3, 0x1F));
}

TEST_F(FastITTest, ScanFailuresLeaveTheVoltsAlone) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        uint32_t expected;
    };
    // Declared outside the loop because the acquisition left running in the second case keeps this
    // address until the teardown.
    std::vector<uint8_t> pending(2);
    const std::vector<Case> cases = {
        {"failed read", [this] { Device().FailBulk(0x86, {false, DeviceNotReady}); }, DeviceNotReady},
        {"acquisition running",
         [&] {
             // Without samples the bulk worker stays in its read, so the scan finds the slot busy.
             WithholdSamples();
             ASSERT_EQ(ADC_BulkAcquire(Slot, 2, pending.data()), ERROR_SUCCESS);
         },
         ERROR_TOO_MANY_OPEN_FILES},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock(Analog16, 0);
        ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
        // Runs after the initialization, so that the failure hits the scan and nothing before it.
        c.arrange();
        std::vector<double> volts(16, UntouchedVolts);
        EXPECT_EQ(ADC_GetFastITScanV(Slot, volts.data()), c.expected) << c.name;
        EXPECT_EQ(volts, std::vector<double>(16, UntouchedVolts)) << c.name;
        TearDown();
    }
}

TEST_F(FastITTest, VoltsThatCannotBeWrittenGive1359AndNilOnes87) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // A null pointer is refused as a bad parameter, whereas an address that cannot be written
    // shows up as a fault and gives another code.
    const std::pair<double*, uint32_t> cases[] = {{nullptr, ERROR_INVALID_PARAMETER},
                                                  {reinterpret_cast<double*>(page.Bytes()), ERROR_INTERNAL_ERROR}};
    for (const auto& [target, expected] : cases) {
        SetUp();
        AttachWithBlock(Analog16, 0);
        ASSERT_EQ(ADC_InitFastITScanV(Slot), ERROR_SUCCESS);
        EXPECT_EQ(ADC_GetFastITScanV(Slot, target), expected);
        TearDown();
    }
}

TEST_F(FastITTest, GetITScanVInitializesScansAndResets) {
    const Bytes saved = AttachWithBlock(Analog16, 0);
    GenerateSamples(3);
    std::vector<double> volts(16, UntouchedVolts);
    EXPECT_EQ(ADC_GetITScanV(Slot, volts.data()), ERROR_SUCCESS);
    // The slot keeps the fast block after the reset, which is how the expected requests can be
    // built afterwards.
    const Bytes fast = Slot0().FastITConfig;
    EXPECT_EQ(Controls(), GetConfigLine(saved) + SetConfigLine(fast) + FastITModeLine(1) + ScanControls(64) +
                              SetConfigLine(saved) + FastITModeLine(0));
    // Channel 0 is alone in group 0 and uses only sample 3, while channel 7 averages samples 1 to
    // 3.
    EXPECT_DOUBLE_EQ(volts[0], MeanVolts(0, 3, 3, 0x10));
    EXPECT_DOUBLE_EQ(volts[7], MeanVolts(7, 1, 3, 0x17));
}

TEST_F(FastITTest, GetITScanVResetsAfterAScanThatTimesOut) {
    const Bytes saved = AttachWithBlock(Analog16, 0);
    WithholdSamples();
    std::vector<double> volts(16, UntouchedVolts);
    // The caller gets the scan's code, not the success of the reset that follows it.
    EXPECT_EQ(ADC_GetITScanV(Slot, volts.data()), ERROR_TIMEOUT);
    const std::string controls = Controls();
    const std::string reset = SetConfigLine(saved) + FastITModeLine(0);
    // Keeps the subtraction below from wrapping if too little was logged.
    ASSERT_GE(controls.size(), reset.size());
    // Only the tail is compared, since the point here is that the reset comes last.
    EXPECT_EQ(controls.substr(controls.size() - reset.size()), reset);
    EXPECT_EQ(Model().Config(), saved);
}

// Before its initialization a slot has no blocks: nothing is sent.
TEST_F(FastITTest, OperationsBeforeAnyInitialization) {
    struct Case {
        std::string name;
        std::function<uint32_t()> operation;
        uint32_t expected;
    };
    std::vector<double> volts(64);
    // The codes differ by operation, so a caller can tell a reset without a saved block from a
    // channel count set too early.
    const std::vector<Case> cases = {
        {"reset", [] { return ADC_ResetFastITScanV(Slot); }, ERROR_INSUFFICIENT_BUFFER},
        {"channels", [] { return ADC_SetFastITScanVChannels(Slot, 4); }, ERROR_NOT_READY},
        {"scan", [&] { return ADC_GetFastITScanV(Slot, volts.data()); }, ERROR_INTERNAL_ERROR},
        {"QMR reset", [] { return ADC_QMR_ResetFastScanV(Slot); }, ERROR_INSUFFICIENT_BUFFER},
        {"QMR scan", [&] { return ADC_QMR_GetFastScanV(Slot, volts.data()); }, ERROR_INTERNAL_ERROR},
    };
    for (const auto& c : cases) {
        SetUp();
        // The device does have a block of its own; what counts is that the slot holds no saved or
        // fast one.
        AttachWithBlock(Analog64, 0);
        EXPECT_EQ(c.operation(), c.expected) << c.name;
        EXPECT_EQ(Sent(), "") << c.name;
        TearDown();
    }
}

TEST_F(FastITTest, PrologueAndCapabilityCodes) {
    std::vector<double> volts(64);
    // Wraps each operation as a function of the device index alone, so that one loop can check
    // them all.
    const std::vector<std::pair<std::string, std::function<uint32_t(uint32_t)>>> operations = {
        {"init", ADC_InitFastITScanV},
        {"channels", [](uint32_t index) { return ADC_SetFastITScanVChannels(index, 4); }},
        {"scan", [&](uint32_t index) { return ADC_GetFastITScanV(index, volts.data()); }},
        {"reset", ADC_ResetFastITScanV},
        {"one call", [&](uint32_t index) { return ADC_GetITScanV(index, volts.data()); }},
        {"QMR init", ADC_QMR_InitFastScanV},
        {"QMR scan", [&](uint32_t index) { return ADC_QMR_GetFastScanV(index, volts.data()); }},
        {"QMR reset", ADC_QMR_ResetFastScanV},
    };
    for (const auto& [name, operation] : operations) {
        SetUp();
        AttachDevice(NoAnalogInput);
        // The slot was never initialized either, so this code shows that the device's capability
        // is checked before its blocks.
        EXPECT_EQ(operation(Slot), ERROR_BAD_TOKEN_TYPE) << name;
        EXPECT_EQ(operation(Slot + 1), ERROR_FILE_NOT_FOUND) << name;  // no device in the slot
        TearDown();
    }
}

}  // namespace
