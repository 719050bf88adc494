// Streamed analog output: the time DACOutputFrame takes to queue a frame of
// 64,000 bytes, against memcpy of as many bytes; and the worker's drain of
// queued frames to the device, against the same blocks written straight to
// the platform.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <TARQEN.h>
#include <usbsim/models/AnalogOutputStream.h>

#include "RawDevice.h"

namespace {

using usbsim::Binding;
using Clock = std::chrono::steady_clock;

constexpr uint16_t StreamProduct = 0x4001;
constexpr uint32_t WordsPerPoint = 5;
constexpr uint32_t FramePoints = 6400;
constexpr size_t FrameBytes = 2 * WordsPerPoint * FramePoints;  // 64,000
constexpr uint32_t FramesPerDrain = 16;
constexpr uint32_t BlockSize = 8192;  // the library's queued block
constexpr uint8_t StreamPipe = 0x02;
constexpr uint32_t QueueFull = 21;
constexpr size_t HistoryBlocks = 0;  // kept by the device: none, so no core reads a block (DMA would)
// Blocks the device takes before a refused frame is queued again.
constexpr uint64_t RetryAfterBlocks = FrameBytes / BlockSize;

// Looks at the device's count until `blocks` have arrived: a wait on the
// model would have every block the device takes wake this thread.
bool DrainedTo(const usbsim::AnalogOutputStreamModel& model, uint64_t blocks) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (model.BlockCount() < blocks) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A stream open on a device of the library's; closed when this goes.
class OpenStream {
public:
    OpenStream() {
        bench::FreshBus();
        const auto device = bench::AttachForLibrary(StreamProduct, Binding::KernelDriver).front();
        slot_ = device.slot;
        model_ = device.sim->GetModel<usbsim::AnalogOutputStreamModel>();
        model_->SetHistoryBlocks(HistoryBlocks);
        double clockHz = 100000;
        if (DACOutputOpen(slot_, &clockHz) != 0 || DACOutputSetCount(slot_, WordsPerPoint) != 0)
            throw std::runtime_error("the stream did not open");
    }
    ~OpenStream() { DACOutputCloseNoEnd(slot_); }

    // Queues one frame; returns the time the successful call took. A refused
    // frame is queued again once the device has taken about a frame more,
    // watched yielding the core: a sleep of a few microseconds lasts far longer
    // here, long enough for the worker to send every queued block and wait.
    // The count is read before the call: a refusal means more than 32 blocks
    // were still to come then, however many have arrived since.
    Clock::duration Queue(std::vector<uint16_t>& frame) {
        for (;;) {
            const uint64_t arrived = model_->BlockCount();
            const auto start = Clock::now();
            const uint32_t result = DACOutputFrame(slot_, FramePoints, frame.data());
            const auto took = Clock::now() - start;
            if (result == 0) return took;
            if (result != QueueFull) throw std::runtime_error("DACOutputFrame failed");
            if (!DrainedTo(*model_, arrived + RetryAfterBlocks)) throw std::runtime_error("the worker did not drain");
        }
    }
    usbsim::AnalogOutputStreamModel& Model() const { return *model_; }

private:
    uint32_t slot_ = 0;
    std::shared_ptr<usbsim::AnalogOutputStreamModel> model_;
};

std::vector<uint16_t> Frame() { return std::vector<uint16_t>(FrameBytes / 2, 0x0123); }

void BM_FrameQueue_Library(benchmark::State& state) {
    OpenStream stream;
    auto frame = Frame();
    for (auto _ : state) state.SetIterationTime(std::chrono::duration<double>(stream.Queue(frame)).count());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FrameBytes));
}

void BM_FrameQueue_Memcpy(benchmark::State& state) {
    const auto frame = Frame();
    std::vector<uint16_t> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), FrameBytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FrameBytes));
}

void BM_FrameDrain_Library(benchmark::State& state) {
    OpenStream stream;
    auto frame = Frame();
    uint64_t queued = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < FramesPerDrain; ++i) stream.Queue(frame);
        queued += FramesPerDrain * FrameBytes;
        if (!DrainedTo(stream.Model(), queued / BlockSize))
            state.SkipWithError("the worker did not drain");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FramesPerDrain * FrameBytes);
}

void BM_FrameDrain_Simulator(benchmark::State& state) {
    bench::FreshBus();
    bench::RawDevice device(StreamProduct, Binding::KernelDriver);
    device.Sim().GetModel<usbsim::AnalogOutputStreamModel>()->SetHistoryBlocks(HistoryBlocks);
    std::vector<uint8_t> block(BlockSize, 0x23);
    const uint32_t blocks = FramesPerDrain * FrameBytes / BlockSize;
    for (auto _ : state) {
        for (uint32_t i = 0; i < blocks; ++i) {
            DWORD sent = 0;
            if (!device.Bulk(StreamPipe, block.data(), BlockSize, sent)) state.SkipWithError("a block write failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocks * BlockSize);
}

}  // namespace

BENCHMARK(BM_FrameQueue_Library)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameQueue_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameDrain_Library)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDrain_Simulator)->UseRealTime()->Unit(benchmark::kMillisecond);
