// A self-running device moves the samples of its streams and of a requested
// acquisition at the clock the host set, and as fast as possible without one.
// Only lower bounds are timed: 2000 samples at 20 kHz last 100 ms, asserted as
// at least 80 ms. Unpaced transfers are either queued at once or so large that
// at 20 kHz they would outlast the hang limit many times over.
#include <chrono>

#include "usbsim/UsbSimTest.h"

#include <usbsim/models/AnalogOutputStream.h>

namespace usbsim::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t PacedSamples = 2000;
constexpr auto PacedAtLeast = std::chrono::milliseconds(80);
constexpr uint32_t UnpacedSamples = 1'200'000;  // a minute at 20 kHz
// The oscillator word of 20003.5 Hz (octave 4, fine code 346), high byte first.
constexpr uint8_t Osc20kHigh = 0x45;
constexpr uint8_t Osc20kLow = 0x68;

constexpr uint8_t StreamOutPipe = 0x02;
constexpr uint8_t SamplePipe = 0x86;

struct Request {
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    Bytes data;
};

struct Timed {
    bool ok = false;
    Clock::duration took{};
};

class Pacing : public UsbSimTest {
protected:
    void AttachDevice(uint16_t productId, bool selfRunning = true) {
        device_ = SimBus::Instance().Attach(productId, Binding::WinUSB);
        device_->SetSelfRunning(selfRunning);
        connection_ = Open(device_);
    }

    void Send(const std::vector<Request>& requests) {
        for (const Request& r : requests) {
            const SetupPacket setup{VendorOut, r.bRequest, r.wValue, r.wIndex, static_cast<uint16_t>(r.data.size())};
            ASSERT_TRUE(device_->HandleControl(setup, r.data).reply.ok) << int{r.bRequest};
        }
    }

    // Runs `transfer` (true when it succeeded) on a thread of its own and times it;
    // not ok when it outlasted the hang limit.
    template <class Transfer>
    static Timed TimeOf(Transfer transfer) {
        auto done = RunOnThread([transfer]() mutable {
            const auto start = Clock::now();
            const bool ok = transfer();
            return Timed{ok, Clock::now() - start};
        });
        if (done.wait_for(HangLimit) != std::future_status::ready) return {};
        return done.get();
    }

    Timed Write(std::vector<uint16_t> words) {
        return TimeOf([connection = connection_, words = std::move(words)] {
            const auto bytes = static_cast<uint32_t>(2 * words.size());
            const FaceResult result = WinUsbWritePipe(*connection, StreamOutPipe, words.data(), bytes);
            return result.ok && result.bytes == bytes;
        });
    }

    // Reads `samples` words from pipe 0x86 into `words`, in as many reads as it takes.
    Timed Read(uint32_t samples, std::shared_ptr<std::vector<uint16_t>> words) {
        words->resize(samples);
        return TimeOf([connection = connection_, words] {
            const auto total = static_cast<uint32_t>(2 * words->size());
            auto* bytes = reinterpret_cast<uint8_t*>(words->data());
            for (uint32_t got = 0; got < total;) {
                const FaceResult result = WinUsbReadPipe(*connection, SamplePipe, bytes + got, total - got);
                if (!result.ok) return false;
                got += result.bytes;
            }
            return true;
        });
    }

    std::shared_ptr<SimDevice> device_;
    std::shared_ptr<Connection> connection_;
};

// Stream words of `points` points of `wordsPerPoint` words, the last of each
// marked as a point's end (0 words per point: one unmarked word each).
std::vector<uint16_t> StreamWords(uint32_t points, uint32_t wordsPerPoint) {
    constexpr uint16_t LastChannel = 0x2000;
    std::vector<uint16_t> words;
    for (uint32_t point = 0; point < points; ++point) {
        for (uint32_t word = 1; word < wordsPerPoint; ++word) words.push_back(0x0123);
        words.push_back(wordsPerPoint ? LastChannel | 0x0456 : 0x0456);
    }
    return words;
}

struct OutputStreamCase {
    const char* name;
    std::vector<Request> clock;
    uint32_t wordsPerPoint;
    bool paced;
};

TEST_F(Pacing, TheOutputStreamPlaysItsPointsAtItsClock) {
    const OutputStreamCase cases[] = {
        {"divisor 600 of 12 MHz", {{0xB2, 0, 600, {}}}, 1, true},
        {"oscillator word, two channels a point", {{0xBD, 0, 0, {0, Osc20kHigh, Osc20kLow, 0, 0}}}, 2, true},
        {"the newest clock request counts", {{0xB2, 0, 0, {}}, {0xB2, 0, 600, {}}}, 1, true},
        {"divisor 0", {{0xB2, 0, 600, {}}, {0xB2, 0, 0, {}}}, 1, false},
        {"no clock", {}, 1, false},
        {"no word ends a point", {{0xB2, 0, 600, {}}}, 0, false},
    };
    for (const OutputStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        AttachDevice(0x4002);
        Send(c.clock);
        const Timed write = Write(StreamWords(c.paced ? PacedSamples : UnpacedSamples, c.wordsPerPoint));
        ASSERT_TRUE(write.ok);
        if (c.paced) {
            EXPECT_GE(write.took, PacedAtLeast);
        }
        EXPECT_EQ(device_->GetModel<AnalogOutputStreamModel>()->BlockCount(), 1u);
    }
}

TEST_F(Pacing, ADeviceFedByATestTakesWritesAtOnce) {
    AttachDevice(0x4002, false);
    Send({{0xB2, 0, 600, {}}});
    EXPECT_TRUE(Write(StreamWords(UnpacedSamples, 1)).ok);
}

// A write that plays for 22 s (4096 points at 12 MHz / 65535) waits inside the
// device, which meanwhile answers control requests; a cancel fails it before
// the model sees it, unplugging lets it go on.
TEST_F(Pacing, ACancelOrAnUnplugEndsAPacedWrite) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "unplugged");
        AttachDevice(0x4002);
        Send({{0xB2, 0, 0xFFFF, {}}});
        auto cancel = std::make_shared<Cancellation>();
        auto write = RunOnThread([connection = connection_, cancel] {
            const std::vector<uint16_t> words = StreamWords(4096, 1);
            return WinUsbWritePipe(*connection, StreamOutPipe, words.data(), 2 * 4096, cancel.get());
        });
        ASSERT_TRUE(device_->WaitForWaitingCalls(1, HangLimit));
        auto control = RunOnThread([device = device_] { return device->HandleControl({VendorOut, 0xB0, 1, 0, 0}, {}); });
        ASSERT_EQ(control.wait_for(HangLimit), std::future_status::ready);
        EXPECT_TRUE(control.get().reply.ok);
        if (cancelled)
            cancel->Cancel();
        else
            SimBus::Instance().Detach(device_);
        ASSERT_EQ(write.wait_for(HangLimit), std::future_status::ready);
        const FaceResult result = write.get();
        EXPECT_EQ(result.ok, !cancelled);
        EXPECT_EQ(result.error, cancelled ? error::OperationAborted : 0u);
        EXPECT_EQ(device_->GetModel<AnalogOutputStreamModel>()->BlockCount(), cancelled ? 0u : 1u);
    }
}

// The clock block: flags (bit 0 clock B off, bit 1 clock A off), clock B's word, clock A's word.
struct DigitalStreamCase {
    const char* name;
    bool read;
    std::vector<Request> clock;
    bool paced;
};

TEST_F(Pacing, TheDigitalStreamReadsAtClockAAndWritesAtClockB) {
    const Request aOnly{0xBD, 0, 0, {0x01, 0, 0, Osc20kHigh, Osc20kLow}};
    const Request bOnly{0xBD, 0, 0, {0x02, Osc20kHigh, Osc20kLow, 0, 0}};
    const DigitalStreamCase cases[] = {
        {"read at clock A", true, {aOnly}, true},
        {"read with clock A off", true, {bOnly}, false},
        {"read without a clock", true, {}, false},
        {"write at clock B", false, {bOnly}, true},
        {"write with clock B off", false, {aOnly}, false},
        {"write without a clock", false, {}, false},
    };
    for (const DigitalStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        AttachDevice(0x8008);
        Send(c.clock);
        Send({{static_cast<uint8_t>(c.read ? 0xBC : 0xBB), 0, 0, {}}});
        const uint32_t samples = c.paced ? PacedSamples : UnpacedSamples;
        auto words = std::make_shared<std::vector<uint16_t>>();
        const Timed transfer = c.read ? Read(samples, words) : Write(std::vector<uint16_t>(samples, 0x5A5A));
        ASSERT_TRUE(transfer.ok);
        if (c.paced) {
            EXPECT_GE(transfer.took, PacedAtLeast);
        }
        for (uint32_t i = 0; c.read && i < PacedSamples; ++i) ASSERT_EQ((*words)[i], static_cast<uint16_t>(i)) << i;
    }
}

// Requested samples follow counter 2 of block 0, fed by counter 1, when bit 0
// of TriggerMode selects the counters and both count: 10 MHz / (20 * 25).
struct AcquisitionCase {
    const char* name;
    bool selfRunning;
    uint8_t triggerMode;
    std::vector<Request> counters;
    bool paced;
};

TEST_F(Pacing, RequestedSamplesFollowTheCountersWhenTheBlockSelectsThem) {
    const std::vector<Request> cascade = {{0x23, 0x7400, 20, {}}, {0x23, 0xB600, 25, {}}};
    std::vector<Request> halted = cascade;
    halted.push_back({0x21, 0x7400, 0, {}});  // a mode word alone halts counter 1
    const AcquisitionCase cases[] = {
        {"counter clock", true, 0x01, cascade, true},
        {"counter clock after a start", true, 0x05, cascade, true},
        {"block without the counter clock", true, 0x00, cascade, false},
        {"counters halted", true, 0x01, halted, false},
        {"counters never loaded", true, 0x01, {}, false},
        {"device fed by a test", false, 0x01, cascade, false},
    };
    for (const AcquisitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        AttachDevice(0x8140, c.selfRunning);
        Bytes block(20, 0);
        block[17] = c.triggerMode;
        Send({{0xBE, 0, 0, block}});
        Send(c.counters);
        Send({{0xBC, 0, PacedSamples, {5, 0, 0, 0}}});
        if (c.triggerMode & 0x04) Send({{0xBF, 0, 0, {}}});
        if (!c.paced) {
            EXPECT_EQ(device_->BulkInQueued(SamplePipe), 2u * PacedSamples);
            continue;
        }
        const Timed read = Read(PacedSamples, std::make_shared<std::vector<uint16_t>>());
        ASSERT_TRUE(read.ok);
        EXPECT_GE(read.took, PacedAtLeast);
    }
}

}  // namespace
}  // namespace usbsim::test
