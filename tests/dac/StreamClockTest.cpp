// The stream clock set alone, and the one-shot waveform.
#include <vector>

#include "StreamFixture.h"

namespace {

// Sets the output clock on its own and sends one-shot waveforms, comparing the transfers logged by
// the simulated device with the exact text expected. The clock call takes the wanted rate by
// pointer and writes back the rate reached, and the request it sends depends on the kind of device
// attached. The one-shot call sets up the output, sends its samples as bulk writes and starts the
// output last. It is refused while a stream is open on the slot.
TEST_F(StreamTest, SetClockOnAnOscillatorDeviceSendsTheOscillatorWord) {
    AttachStream(OscillatorProduct);
    Data().CtrDivisor = 77;
    double hz = 1000000.0;
    EXPECT_EQ(DACOutputSetClock(Slot, &hz), ERROR_SUCCESS);
    EXPECT_NEAR(hz, 1000432.0147, 1e-4);
    double zero = 0.0;
    EXPECT_EQ(DACOutputSetClock(Slot, &zero), ERROR_SUCCESS);
    EXPECT_EQ(zero, 0.0);
    EXPECT_EQ(Transfers(),
              "CTRL KD 40 BD 0000 0000 0005 > 00 9E FC 00 00\n"
              "CTRL KD 40 BD 0000 0000 0005 > 00 00 00 00 00\n");
    // The 77 planted above must survive, because the oscillator path leaves the stream's divisor
    // alone.
    EXPECT_EQ(Data().CtrDivisor, 77);
}

TEST_F(StreamTest, SetClockOnAStreamingDeviceSendsOnlyTheDivisor) {
    AttachStream();
    double hz = 44100.0;
    EXPECT_EQ(DACOutputSetClock(Slot, &hz), ERROR_SUCCESS);  // no stream open
    // The rate comes from a whole divisor of 12 MHz: 12000000 / 44100 is about 272.1, so 272 is
    // used and about 44117.6 Hz is handed back.
    EXPECT_EQ(hz, 12000000.0 / 272);
    // Opening clears the log, so the text expected below holds the second call alone: 12000000 /
    // 1000 = 12000 = 0x2EE0.
    OpenStream();
    hz = 1000.0;
    EXPECT_EQ(DACOutputSetClock(Slot, &hz), ERROR_SUCCESS);
    EXPECT_EQ(Transfers(), "CTRL KD 40 B2 0000 2EE0 0000\n");
    EXPECT_EQ(Data().CtrDivisor, 12000);
    ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
}

TEST_F(StreamTest, SetClockNeedsAStreamOrAnOscillator) {
    AttachStream(DirectOnlyProduct);
    double hz = 1000.0;
    EXPECT_EQ(DACOutputSetClock(Slot, &hz), ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(hz, 1000.0);
    EXPECT_EQ(Transfers(), "");
}

struct ProcessCase {
    uint32_t samples;
    const char* bulk;  // the bulk writes between the divisor and the start
};

TEST_F(StreamTest, ProcessSendsTheWaveformInPiecesAndStartsIt) {
    // A piece holds at most 31744 bytes, or 15872 samples. One sample more adds a 2-byte write,
    // and 131071 samples make 262142 bytes, which is 8 full pieces and 8190 bytes. Zero samples
    // still cause one empty write.
    const ProcessCase cases[] = {
        {0, "BULK-OUT KD 02 len=0\n"},
        {15872, "BULK-OUT KD 02 len=31744\n"},
        {15873, "BULK-OUT KD 02 len=31744\nBULK-OUT KD 02 len=2\n"},
        {131071, "BULK-OUT KD 02 len=31744\nBULK-OUT KD 02 len=31744\nBULK-OUT KD 02 len=31744\nBULK-OUT KD 02 len=31744\n"
                 "BULK-OUT KD 02 len=31744\nBULK-OUT KD 02 len=31744\nBULK-OUT KD 02 len=31744\nBULK-OUT KD 02 len=31744\n"
                 "BULK-OUT KD 02 len=8190\n"},
    };
    AttachStream();
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.samples);
        Device().Log().Clear();
        // The model keeps its blocks when the log is cleared, so each case skips those of earlier
        // cases.
        const size_t before = Model().Blocks().size();
        std::vector<uint16_t> samples(c.samples);
        // The top four bits are set so that masking the samples to 12 bits would show.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(0xF000 | i);
        double hz = 1000.0;
        EXPECT_EQ(DACOutputProcess(Slot, &hz, c.samples, samples.data()), ERROR_SUCCESS);
        EXPECT_EQ(Transfers(), std::string("CTRL KD 40 B0 0080 0000 0000\n"
                                           "CTRL KD 40 B1 0000 0000 0000\n"
                                           "CTRL KD 40 B2 0000 2EE0 0000\n") +
                                   c.bulk + "CTRL KD 40 B0 0001 0000 0000\n");
        Bytes sent;
        const std::vector<Bytes> blocks = Model().Blocks();
        for (auto block = blocks.begin() + static_cast<ptrdiff_t>(before); block != blocks.end(); ++block)
            sent.insert(sent.end(), block->begin(), block->end());
        EXPECT_EQ(sent, LittleEndian(samples));  // unmasked, unflagged
    }
    EXPECT_FALSE(Data().bDACStarted);
}

TEST_F(StreamTest, ProcessRefusesAndStopsAtTheFirstFailure) {
    AttachStream();
    std::vector<uint16_t> samples(20000);
    double hz = 1000.0;
    // The limit itself is already too many, and the refusal comes before any transfer.
    EXPECT_EQ(DACOutputProcess(Slot, &hz, DACProcessSampleLimit, samples.data()), ERROR_OUTOFMEMORY);
    EXPECT_EQ(Transfers(), "");

    // 20000 samples need two pieces, so failing the first shows that neither the second nor the
    // start request follows.
    Device().FailBulk(PipeEP2Out, {false, DeviceNotReady});
    EXPECT_EQ(DACOutputProcess(Slot, &hz, 20000, samples.data()), DeviceNotReady);
    EXPECT_EQ(Transfers(),
              "CTRL KD 40 B0 0080 0000 0000\n"
              "CTRL KD 40 B1 0000 0000 0000\n"
              "CTRL KD 40 B2 0000 2EE0 0000\n"
              "BULK-OUT KD 02 len=31744 FAIL 21\n");

    OpenStream();
    EXPECT_EQ(DACOutputProcess(Slot, &hz, 1, samples.data()), ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(Transfers(), "");
    ASSERT_EQ(DACOutputClose(Slot), ERROR_SUCCESS);
}

}  // namespace
