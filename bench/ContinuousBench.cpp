// Continuous acquisition on 1 to 32 devices at once, through the library's
// callback and straight through the platform (one reading thread per device
// doing what the library's reading thread does). Feeders play the devices:
// at most a few buffers ahead of their reader, or paced at 1 MB/s for the
// CPU figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <TARQEN.h>

#include "Feeder.h"
#include "ProcessCpu.h"
#include "RawDevice.h"

namespace {

using usbsim::Binding;

constexpr uint16_t AnalogProduct = 0x8040;
constexpr uint32_t FeederWindow = 8;  // buffers queued ahead of the reader
constexpr uint32_t RingBuffers = 16;
constexpr uint64_t PacedRate = 1'000'000;  // bytes per second
constexpr auto PacedRun = std::chrono::seconds(1);

// The feeder of each device the callback serves, by the callback's context.
std::vector<std::unique_ptr<bench::Feeder>> Feeders;

void TARQEN_CDECL CountBuffer(uint16_t* pBuf, uint32_t BufSize, uint32_t, uint32_t Context) {
    if (pBuf && BufSize) Feeders[Context]->Consumed(BufSize);
}

uint64_t BytesPerRound(uint32_t bufferSize) { return std::max<uint64_t>(16ull * bufferSize, 1 << 20); }

// Feeders for `devices`, windowed or paced.
void StartFeeders(const std::vector<usbsim::SimDevice*>& devices, uint32_t bufferSize, uint64_t rate) {
    Feeders.clear();
    for (usbsim::SimDevice* device : devices)
        Feeders.push_back(std::make_unique<bench::Feeder>(*device, bufferSize, FeederWindow, rate));
}

// The timed rounds: every device's reader takes BytesPerRound more. Reports
// the rate over all devices and the process CPU per KiB.
void MeasureRounds(benchmark::State& state, uint32_t bufferSize) {
    const uint64_t perRound = BytesPerRound(bufferSize);
    uint64_t target = 0;
    const uint64_t cpuBefore = bench::ProcessCpuNanoseconds();
    for (auto _ : state) {
        target += perRound;
        for (auto& feeder : Feeders) feeder->WaitConsumed(target);
    }
    const double cpu = static_cast<double>(bench::ProcessCpuNanoseconds() - cpuBefore);
    const double bytes = static_cast<double>(target * Feeders.size());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["cpu_ns_per_KiB"] = cpu / (bytes / 1024);
}

// One paced second: the share of a core the whole process used.
void MeasurePacedSecond(benchmark::State& state) {
    for (auto _ : state) {
        const uint64_t cpuBefore = bench::ProcessCpuNanoseconds();
        std::this_thread::sleep_for(PacedRun);
        const double cpu = static_cast<double>(bench::ProcessCpuNanoseconds() - cpuBefore);
        state.counters["core_percent"] = 100 * cpu / std::chrono::nanoseconds(PacedRun).count();
    }
}

// The library acquires on `count` devices while `measure` runs.
template <class Measure>
void WithLibrary(benchmark::State& state, uint32_t bufferSize, size_t count, uint64_t rate, Measure&& measure) {
    bench::FreshBus();
    const auto devices = bench::AttachForLibrary(AnalogProduct, Binding::KernelDriver, count);
    std::vector<usbsim::SimDevice*> sims;
    for (const auto& device : devices) sims.push_back(device.sim.get());
    StartFeeders(sims, bufferSize, rate);
    for (size_t i = 0; i < devices.size(); ++i)
        if (ADC_BulkContinuousCallbackStart(devices[i].slot, bufferSize, RingBuffers, static_cast<uint32_t>(i),
                                            CountBuffer) != 0)
            state.SkipWithError("ADC_BulkContinuousCallbackStart failed");
    measure(state);
    for (auto& feeder : Feeders) feeder->Trickle();
    for (const auto& device : devices) ADC_BulkContinuousEnd(device.slot, nullptr);
    Feeders.clear();
}

// One thread per device reads its pipe into one buffer, as the library's reading thread does.
template <class Measure>
void WithSimulator(benchmark::State& state, uint32_t bufferSize, size_t count, uint64_t rate, Measure&& measure) {
    bench::FreshBus();
    std::vector<std::unique_ptr<bench::RawDevice>> devices;
    std::vector<usbsim::SimDevice*> sims;
    for (size_t i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<bench::RawDevice>(AnalogProduct, Binding::KernelDriver));
        sims.push_back(&devices.back()->Sim());
    }
    StartFeeders(sims, bufferSize, rate);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (size_t i = 0; i < count; ++i)
        readers.emplace_back([&, i] {
            std::vector<uint8_t> buffer(bufferSize);
            while (!stop) {
                DWORD got = 0;
                if (!devices[i]->Bulk(bench::Feeder::SamplePipe, buffer.data(), bufferSize, got)) return;
                Feeders[i]->Consumed(got);
            }
        });
    measure(state);
    stop = true;
    for (auto& feeder : Feeders) feeder->Trickle();
    for (auto& reader : readers) reader.join();
    Feeders.clear();
}

void BM_Continuous_Library(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    WithLibrary(state, size, static_cast<size_t>(state.range(1)), 0, [&](auto& s) { MeasureRounds(s, size); });
}

void BM_Continuous_Simulator(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    WithSimulator(state, size, static_cast<size_t>(state.range(1)), 0, [&](auto& s) { MeasureRounds(s, size); });
}

void BM_ContinuousAt1MBps_Library(benchmark::State& state) {
    WithLibrary(state, static_cast<uint32_t>(state.range(0)), 1, PacedRate, MeasurePacedSecond);
}

void BM_ContinuousAt1MBps_Simulator(benchmark::State& state) {
    WithSimulator(state, static_cast<uint32_t>(state.range(0)), 1, PacedRate, MeasurePacedSecond);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "devices"});
    for (int64_t size : {512, 4096, 65536, 1 << 20}) b->Args({size, 1});
    for (int64_t devices : {8, 32}) b->Args({65536, devices});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void PacedSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes"})->Arg(512)->Arg(4096)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Continuous_Library)->Apply(Sizes);
BENCHMARK(BM_Continuous_Simulator)->Apply(Sizes);
BENCHMARK(BM_ContinuousAt1MBps_Library)->Apply(PacedSizes);
BENCHMARK(BM_ContinuousAt1MBps_Simulator)->Apply(PacedSizes);
