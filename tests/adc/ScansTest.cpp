// Scans started by software: the requests of the scan core, the oversampling
// limits, averaging and volts, the failures at each step, the immediate
// inputs of products without bulk input, and single channels.
#include <usbsim/models/ImmediateInput.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "adc/AcquisitionClaim.h"
#include "adc/Scans.h"

namespace {

// Counts that tell the samples apart: the first of each channel (dropped) far off the others.
uint16_t DroppedFirstSample(uint32_t, uint32_t sample) {
    // `sample` counts through the whole scan, not per channel, so the 4 fits only an oversampling
    // of 3, which takes four samples a channel. Were the first one averaged in, channel 2 would
    // give (60000 + 3 + 6 + 9) / 4, about 15004, instead of 6.
    return static_cast<uint16_t>(sample % 4 == 0 ? 60000 : 3 * sample);
}

TEST_F(ScanTest, ScanRequestsTheSamplesStartsThemAndAveragesAllButTheFirst) {
    for (const auto binding : {Binding::KernelDriver, Binding::WinUSB}) {
        const std::string path = binding == Binding::KernelDriver ? "KD" : "WU";
        SetUp();
        AttachDevice(Analog16, binding);
        // Four channels with 3 + 1 samples each make 16 words: the 0010 in the request for samples
        // and the 32 bytes of the bulk read.
        SetBlock(2, 5, 3);
        // Copied before the scan, which writes its own oversampling and trigger mode into the
        // block; the first expected line needs the block as it was.
        const Bytes before = Model().Config();
        Model().SetSampleGenerator(DroppedFirstSample);
        // Results are stored by channel number, not by position in the scan: channels 2 to 5 fill
        // entries 2 to 5, and the entries around them show that nothing else is written.
        std::vector<uint16_t> counts(8, Untouched16);

        ASSERT_EQ(ADC_GetScan(Slot, counts.data()), ERROR_SUCCESS) << path;
        // Comparing the whole log pins the order too: read the block, write it back changed, ask
        // for the samples, start them, and only then read the pipe.
        EXPECT_EQ(Sent(), "CTRL " + path + " C0 D2 0000 0000 0014 < " + Hex(before) + "\n" + "CTRL " + path +
                              " 40 BE 0000 0000 0014 > " + Hex(BlockWith(3, 0x04)) + "\n" + "CTRL " + path +
                              " 40 BC 0000 0010 0004 > 05 00 00 00\n" + "CTRL " + path + " 40 BF 0000 0000 0000\n" +
                              "BULK-IN 86 len=32 got=32\n")
            << path;
        // Means of words 1-3, 5-7, 9-11 and 13-15: 6, 18, 30, 42.
        EXPECT_EQ(counts, (std::vector<uint16_t>{Untouched16, Untouched16, 6, 18, 30, 42, Untouched16, Untouched16}))
            << path;
        TearDown();
    }
}

// The oversampling a scan runs with, kept by the device afterwards.
TEST_F(ScanTest, OversamplingIsAtLeastOneAndAtMost1024SamplesAScan) {
    struct Case {
        uint16_t productId;
        uint32_t endChannel;
        uint8_t oversample;
        // The largest value for which channels x (oversample + 1) stays within 1024. For 160
        // channels, 1024 / 160 gives 6 whole samples each, so 5. Zero becomes 1, because the first
        // sample is dropped and none would be left to average.
        uint8_t expectedOversample;
    };
    const std::vector<Case> cases = {
        {Analog16, 15, 255, 63},  // 16 x 64 = 1024
        {Analog16, 3, 0, 1},      // two samples a channel, the second one reported
        {Analog16, 3, 200, 200},  // 4 x 201 = 804
        {Analog64, 63, 20, 15},   // 64 x 16 = 1024
        {Analog160, 159, 10, 5},  // 160 x 6 = 960
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(c.productId);
        SetBlock(0, c.endChannel, c.oversample);
        std::vector<uint16_t> counts(c.endChannel + 1);
        // One more than the oversampling for each channel, for the sample that is dropped.
        const uint32_t samples = (c.endChannel + 1) * (c.expectedOversample + 1u);
        ASSERT_EQ(ADC_GetScan(Slot, counts.data()), ERROR_SUCCESS) << c.oversample;
        EXPECT_EQ(Model().Config()[OversampleOffset], c.expectedOversample) << c.oversample;
        const std::vector<std::string> lines = SentLines();
        // Reading the block, writing it, asking for samples and starting them; index 2 is
        // therefore the request that carries the sample count.
        ASSERT_EQ(lines.size(), 4u);
        char request[64];
        std::snprintf(request, sizeof(request), "CTRL KD 40 BC 0000 %04X 0004 > 05 00 00 00", samples);
        EXPECT_EQ(lines[2], request);
        // The last log entry is the bulk read, with two bytes a sample: 2048 bytes for a full
        // 1024.
        EXPECT_EQ(Device().Log().Entries().back().data.size(), 2u * samples);
        TearDown();
    }
}

// Means of two samples that end in .5 round to the even neighbour; volts keep the half.
TEST_F(ScanTest, MeansRoundHalvesToEvenAndVoltsAreUnrounded) {
    AttachDevice(Analog16);
    SetBlock(0, 1, 2);
    // Three words a channel, the 9999 dropped. The means are 100.5 and 101.5, and it takes both to
    // pin the rule: rounding halves up would give 101 and 102, cutting them off 100 and 101.
    const std::vector<uint16_t> words = {9999, 100, 101, 9999, 101, 102};
    // The list is exactly one scan long, so the modulo lets the second scan below see the same
    // words even if the sample number runs on.
    Model().SetSampleGenerator([&](uint32_t, uint32_t sample) { return words[sample % words.size()]; });
    std::vector<uint16_t> counts(2);
    ASSERT_EQ(ADC_GetScan(Slot, counts.data()), ERROR_SUCCESS);
    EXPECT_EQ(counts, (std::vector<uint16_t>{100, 102}));
    std::vector<double> volts(2);
    ASSERT_EQ(ADC_GetScanV(Slot, volts.data()), ERROR_SUCCESS);
    EXPECT_EQ(volts, (std::vector<double>{CountsToVolts(100.5, 0), CountsToVolts(101.5, 0)}));
}

// Each channel's volts use the range byte of its group: channel >> RangeShift.
TEST_F(ScanTest, VoltsUseTheRangeOfEachChannelsGroup) {
    AttachDevice(Analog64);  // four channels a group
    // Channels 2 and 3 lie in group 0, 4 to 7 in group 1, 8 and 9 in group 2, so the scan begins
    // and ends inside a group and crosses two borders.
    SetBlock(2, 9, 1);
    // The range bytes have to be set after SetBlock, which builds its block from zeros and would
    // wipe them.
    Bytes block = Model().Config();
    block[0] = 0x00;  // 0 to 10 V
    block[1] = 0x0B;  // -5 to +5 V, differential bit set
    block[2] = 0x07;  // -1 to +1 V
    Model().SetConfig(block);
    Model().SetSampleGenerator([](uint32_t channel, uint32_t) { return static_cast<uint16_t>(channel * 4000); });
    std::vector<double> volts(12, UntouchedVolts);
    ASSERT_EQ(ADC_GetScanV(Slot, volts.data()), ERROR_SUCCESS);
    std::vector<double> expected(12, UntouchedVolts);
    for (uint32_t channel = 2; channel <= 9; ++channel)
        expected[channel] = CountsToVolts(channel * 4000.0, block[channel >> 2]);
    EXPECT_EQ(volts, expected);
}

// Channels 128-159 of a 160-channel device form groups 16-19, past the
// block's range bytes: they take the last range byte, never the fields after it.
TEST_F(ScanTest, ChannelsPastTheLastRangeByteUseIt) {
    AttachDevice(Analog160);  // eight channels a group
    // The factor keeps the highest channel within 16 bits: 159 x 400 = 63600.
    Model().SetSampleGenerator([](uint32_t channel, uint32_t) { return static_cast<uint16_t>(channel * 400); });
    for (uint8_t code = 0; code <= MaxRangeCode; ++code) {
        SetBlock(127, 159, 1);
        Bytes block = Model().Config();
        // The other range bytes stay 0 from SetBlock, so for a code other than 0 a lookup in the
        // wrong byte shows up as different volts.
        block[RangeCodeBytes - 1] = code;
        Model().SetConfig(block);
        std::vector<double> scan(160, UntouchedVolts);
        ASSERT_EQ(ADC_GetScanV(Slot, scan.data()), ERROR_SUCCESS) << "code " << int{code};
        // 127 is the last channel with a range byte of its own group (127 >> 3 = 15), 128 the
        // first without one (16); 151 and 159 lie in groups 18 and 19.
        for (const uint32_t channel : {127u, 128u, 151u, 159u}) {
            const double expected = CountsToVolts(channel * 400.0, code);
            EXPECT_EQ(scan[channel], expected) << "code " << int{code} << ", channel " << channel;
            double single = UntouchedVolts;
            // The single-channel call has to pick the same range byte as the scan, so both are
            // held to one expected value.
            ASSERT_EQ(ADC_GetChannelV(Slot, channel, &single), ERROR_SUCCESS);
            EXPECT_EQ(single, expected) << "code " << int{code} << ", channel " << channel;
        }
    }
}

TEST_F(ScanTest, SoftwareStartClearsTheExternalTriggerAndKeepsTheOtherBits) {
    AttachDevice(Analog16);
    SetBlock(0, 0, 1, 0xF3);
    uint16_t counts = 0;
    ASSERT_EQ(ADC_GetScan(Slot, &counts), ERROR_SUCCESS);
    // From 0xF3 to 0xF4: the two lowest bits are cleared, bit 2 is set and the upper four stay.
    EXPECT_EQ(Model().Config()[TriggerModeOffset], 0xF4);
}

// A failed step ends the scan with its code and writes nothing; the block
// stays changed once it was written.
TEST_F(ScanTest, FailedStepsEndTheScanWithTheirCode) {
    enum class Failure { GetConfig, SetConfig, RequestSamples, Read };
    struct Case {
        std::string name;
        Failure failure;
        // Counts the vendor requests up to and including the one that fails; the bulk read is not
        // among them, so a failed read still shows all 4.
        size_t requestsSent;
        bool blockChanged;
    };
    const std::vector<Case> cases = {
        {"reading the block", Failure::GetConfig, 1, false},
        {"writing the block", Failure::SetConfig, 2, false},
        {"asking for samples", Failure::RequestSamples, 3, true},
        {"reading the samples", Failure::Read, 4, true},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(Analog16);
        // Oversampling 0 and trigger mode 0 both differ from what a scan writes (1 and 0x04), so a
        // block that was written can be told from the one before.
        SetBlock(0, 3, 0);
        const Bytes before = Model().Config();
        if (c.failure == Failure::GetConfig) FailRequest(0xD2);
        if (c.failure == Failure::SetConfig) FailRequest(0xBE);
        if (c.failure == Failure::RequestSamples) FailRequest(0xBC);
        if (c.failure == Failure::Read) Device().FailBulk(0x86, {false, DeviceNotReady});
        std::vector<uint16_t> counts(4, Untouched16);
        std::vector<double> volts(4, UntouchedVolts);
        EXPECT_EQ(ADC_GetScan(Slot, counts.data()), DeviceNotReady) << c.name;
        EXPECT_EQ(counts, std::vector<uint16_t>(4, Untouched16)) << c.name;
        EXPECT_EQ(SentLines().size(), c.requestsSent) << c.name;
        EXPECT_EQ(Model().Config() != before, c.blockChanged) << c.name;
        // The bulk failure is set up again for the second scan; the failures set with FailRequest
        // are not repeated and still hold for it.
        if (c.failure == Failure::Read) Device().FailBulk(0x86, {false, DeviceNotReady});
        EXPECT_EQ(ADC_GetScanV(Slot, volts.data()), DeviceNotReady) << c.name;
        EXPECT_EQ(volts, std::vector<double>(4, UntouchedVolts)) << c.name;
        TearDown();
    }
}

// Limits only a raw block can hold: the scan reads the block and stops there.
TEST_F(ScanTest, ScanLimitsOutsideTheDevicesChannelsGive13AndChangeNothing) {
    struct Case {
        std::string name;
        uint16_t productId;
        // The low half of each limits byte belongs to the start and the high half to the end. 0x25
        // is thus start 5, end 2; with 0x40 in the second byte the end is 4 x 16 + 0 = 64.
        uint8_t scanLimits;
        uint8_t scanLimitsHigh;
    };
    const std::vector<Case> cases = {
        {"end below start", Analog16, 0x25, 0},
        {"end past the channels", Analog64, 0x00, 0x40},  // 0 to 64
        {"all 256 channels", Analog160, 0xF0, 0xF0},      // 0 to 255
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(c.productId);
        Bytes block = Model().Config();
        block[ScanLimitsOffset] = c.scanLimits;
        // Only the longer blocks have this byte; on a shorter one the write would land past the
        // end of the vector.
        if (block.size() > ScanLimitsHighOffset) block[ScanLimitsHighOffset] = c.scanLimitsHigh;
        Model().SetConfig(block);
        ClearLog();
        // Room for channels 0 to 255, the widest range the limits can express, so a scan that did
        // run would still write inside the vector.
        std::vector<uint16_t> counts(256, Untouched16);
        EXPECT_EQ(ADC_GetScan(Slot, counts.data()), ERROR_INVALID_DATA) << c.name;
        // The one request is the read of the block, which the limits have to come from.
        EXPECT_EQ(SentLines().size(), 1u) << c.name;
        EXPECT_EQ(Model().Config(), block) << c.name;
        EXPECT_EQ(counts, std::vector<uint16_t>(256, Untouched16)) << c.name;
        TearDown();
    }
}

// Another acquisition reads the same pipe and would refuse the scan's start.
TEST_F(ScanTest, ScanWhileAnotherAcquisitionRunsGives4AndSendsNothing) {
    AttachDevice(Analog16);
    std::vector<uint16_t> counts(16, Untouched16);
    KeepBulkAcquisitionRunning();
    EXPECT_EQ(ADC_GetScan(Slot, counts.data()), ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(counts, std::vector<uint16_t>(16, Untouched16));

    // The worker waits in a read that gets no data, so it has to be ended before the second half
    // starts over with a new device.
    UnplugDevice();  // ends the worker
    TearDown();
    SetUp();
    AttachDevice(Analog16);
    ClearLog();
    // A continuous acquisition holds the pipe.
    ASSERT_TRUE(ClaimAcquisition(Slot, TAcquisition::Continuous));
    // The claim alone is enough for the refusal: no continuous worker has been started here.
    EXPECT_EQ(ADC_GetScan(Slot, counts.data()), ERROR_TOO_MANY_OPEN_FILES);
    ReleaseAcquisition(Slot, TAcquisition::Continuous);
    EXPECT_EQ(Sent(), "");
}

// Reads that bring nothing: a stray one is passed over, eight in a row end the scan.
TEST_F(ScanTest, EmptyReadsArePassedOverButDoNotLoopForever) {
    struct Case {
        // Empty reads before data comes through; -1 means that every read is empty.
        int emptyReads;
        uint32_t expected;
        size_t reads;
    };
    // The limit is tried from both sides: after seven empty reads the eighth may still bring the
    // data, while an eighth empty one ends the scan with ERROR_HANDLE_EOF.
    for (const Case& c : {Case{1, ERROR_SUCCESS, 2}, Case{7, ERROR_SUCCESS, 8}, Case{-1, ERROR_HANDLE_EOF, 8}}) {
        SetUp();
        AttachDevice(Analog16);
        SetBlock(0, 0, 1);
        // The request for samples gets a scripted reply, so the scan's data is what the loop below
        // queues.
        ReplyTo(0xBC, {});
        // A read that reports nothing still takes what is queued: one scan's bytes for each.
        for (int read = 0; read < 9; ++read) Device().QueueBulkIn(0x86, {0x10, 0x00, 0x20, 0x00});
        Device().FailBulk(0x86, {true, 0, 0, c.emptyReads});
        uint16_t counts = Untouched16;
        EXPECT_EQ(ADC_GetScan(Slot, &counts), c.expected) << c.emptyReads;
        // The four queued bytes are the words 0x0010 and 0x0020, low byte first. With oversampling
        // 1 the first is dropped, which leaves 0x20 as the mean.
        EXPECT_EQ(counts, c.expected == ERROR_SUCCESS ? 0x20 : Untouched16) << c.emptyReads;
        EXPECT_EQ(SentLines("BULK-IN").size(), c.reads) << c.emptyReads;
        TearDown();
    }
}

TEST_F(ScanTest, AcquireScanResolvesTheIndexAndHandsOverTheBlockItRanWith) {
    AttachDevice(Analog64);
    SetBlock(3, 4, 2, 0x01);
    Model().SetSampleGenerator([](uint32_t channel, uint32_t) { return static_cast<uint16_t>(channel); });
    // The index is passed by reference and comes back as the slot it stands for, which the check
    // after the call relies on.
    uint32_t index = FirstDeviceIndex;
    // The buffer has one size for all products and is one byte longer than this device's block;
    // the 0x77 shows that the scan leaves that byte alone.
    Bytes config(ScanConfigBufferBytes, 0x77);
    std::vector<uint16_t> samples;
    uint8_t start = 0, end = 0;
    ASSERT_EQ(AcquireScan(index, config, samples, start, end, SoftwareStartedScan), ERROR_SUCCESS);
    EXPECT_EQ(index, Slot);
    // BlockWith starts from what the firmware holds now, after the scan, so this also checks that
    // the block handed over is the one the device kept.
    Bytes expected = BlockWith(2, 0x04);
    expected.push_back(0x77);  // the buffer's byte after the block
    EXPECT_EQ(config, expected);
    // The samples are raw: all three of each channel are there, in channel order, and dropping the
    // first and averaging are left to the callers.
    EXPECT_EQ(samples, (std::vector<uint16_t>{3, 3, 3, 4, 4, 4}));
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 4);
}

// Products without bulk input answer from their immediate inputs, 0 to +5 V.
TEST_F(ScanTest, ImmediateInputsAnswerScansInOneRequest) {
    AttachDevice(TwoImmediateInputs);
    auto& inputs = *Device().GetModel<usbsim::ImmediateInputModel>();
    inputs.SetInputCounts(0, 0x1234);
    inputs.SetInputCounts(1, 0xFFFF);
    ClearLog();
    // One entry more than the device has inputs, to show that only two are written.
    std::vector<uint16_t> counts(3, Untouched16);
    ASSERT_EQ(ADC_GetScan(Slot, counts.data()), ERROR_SUCCESS);
    EXPECT_EQ(counts, (std::vector<uint16_t>{0x1234, 0xFFFF, Untouched16}));
    EXPECT_EQ(Sent(), "CTRL KD C0 BF 0000 0000 0004 < 34 12 FF FF\n");
    std::vector<double> volts(3, UntouchedVolts);
    ASSERT_EQ(ADC_GetScanV(Slot, volts.data()), ERROR_SUCCESS);
    // Counts become volts as count x 5 / 65536, so full scale stays just below 5 V: 0xFFFF gives
    // about 4.99992.
    EXPECT_EQ(volts, (std::vector<double>{0x1234 * 5 / 65536.0, 0xFFFF * 5 / 65536.0, UntouchedVolts}));
    double one = UntouchedVolts;
    EXPECT_EQ(ADC_GetChannelV(Slot, 1, &one), ERROR_SUCCESS);
    EXPECT_EQ(one, 0xFFFF * 5 / 65536.0);

    FailRequest(0xBF);
    EXPECT_EQ(ADC_GetScan(Slot, counts.data()), DeviceNotReady);
    // The values of the earlier scan are still there: a failed request does not clear the caller's
    // buffer.
    EXPECT_EQ(counts, (std::vector<uint16_t>{0x1234, 0xFFFF, Untouched16}));
}

TEST_F(ScanTest, ProductsWithoutAnalogInputGive1349) {
    AttachDevice(NoAnalogInput);
    ClearLog();
    uint16_t counts = Untouched16;
    double volts = UntouchedVolts;
    EXPECT_EQ(ADC_GetScan(Slot, &counts), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_GetScanV(Slot, &volts), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_GetChannelV(Slot, 0, &volts), ERROR_BAD_TOKEN_TYPE);
    // An index without a device has its own code, apart from a device that is there but has no
    // analog input.
    EXPECT_EQ(ADC_GetScan(40, &counts), ERROR_INVALID_INDEX);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(counts, Untouched16);
    EXPECT_EQ(volts, UntouchedVolts);
}

// A single channel is taken from a full scan: NaN when the scan does not cover it.
TEST_F(ScanTest, ChannelVoltsComeFromAFullScan) {
    struct Case {
        std::string name;
        uint16_t productId;
        uint32_t channel;
        uint32_t expected;
        // False for a valid channel outside the scan too: that call succeeds but has no volts to
        // report.
        bool measured;
    };
    const std::vector<Case> cases = {
        {"first call on the device, in the scan", Analog16, 2, ERROR_SUCCESS, true},
        {"outside the scan", Analog16, 7, ERROR_SUCCESS, false},
        {"last channel of the device", Analog64, 63, ERROR_SUCCESS, false},
        {"one past the channels", Analog16, 16, ERROR_INVALID_INDEX, false},
        {"immediate input past the inputs", TwoImmediateInputs, 2, ERROR_INVALID_INDEX, false},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(c.productId);
        // The product with immediate inputs has no such model, and therefore no block or channel
        // counts to set.
        if (Device().GetModel<usbsim::AnalogInputModel>()) {
            SetBlock(0, 3, 1);
            // Half of full scale: SetBlock leaves range code 0, 0 to 10 V, so 0x8000 reads as 5.0
            // V.
            Model().SetChannelCounts(2, 0x8000);
        }
        ClearLog();
        double volts = UntouchedVolts;
        EXPECT_EQ(ADC_GetChannelV(Slot, c.channel, &volts), c.expected) << c.name;
        if (c.expected != ERROR_SUCCESS) {
            EXPECT_EQ(volts, UntouchedVolts) << c.name;
            // A channel number the device does not have is refused before any request goes out,
            // even the one that reads the block.
            EXPECT_EQ(Sent(), "") << c.name;
        } else if (c.measured) {
            EXPECT_EQ(volts, 5.0) << c.name;
        } else {
            // Compared as bits, because a NaN is unequal even to itself and EXPECT_EQ on the
            // doubles would fail. The pattern is the quiet NaN with its sign bit set, so a NaN of
            // another form fails as well.
            EXPECT_EQ(std::bit_cast<uint64_t>(volts), 0xFFF8000000000000u) << c.name;
        }
        TearDown();
    }
}

TEST_F(ScanTest, ChannelVoltsOfAFailedScanLeaveTheCallersValue) {
    AttachDevice(Analog16);
    FailRequest(0xBE);
    double volts = UntouchedVolts;
    EXPECT_EQ(ADC_GetChannelV(FirstDeviceIndex, 0, &volts), DeviceNotReady);
    // The value is left alone here, not set to NaN: NaN goes with ERROR_SUCCESS and means a
    // channel outside the scan, so a caller can tell that from a failure.
    EXPECT_EQ(volts, UntouchedVolts);
}

}  // namespace
