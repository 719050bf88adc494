// ADC_BulkAcquire of 64 KiB and 8 MiB, polled with ADC_BulkPoll as fast as the
// caller's core allows (yielding it between polls), against
// the same sample request and piece reads sent straight to the platform,
// each piece read into its place in the destination.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <TARQEN.h>

#include "RawDevice.h"

namespace {

using usbsim::Binding;

constexpr uint16_t AnalogProduct = 0x8040;
constexpr uint8_t SamplePipe = 0x86;
constexpr uint8_t BulkInControlRequest = 0xBC;
constexpr uint32_t AcquireSamplesWord = 5;
constexpr uint32_t PieceSize = 0x7C00;  // the library's default piece

void BM_BulkAcquire_Library(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    bench::FreshBus();
    const uint32_t slot = bench::AttachForLibrary(AnalogProduct, Binding::KernelDriver).front().slot;
    std::vector<uint16_t> samples(size / 2);
    for (auto _ : state) {
        if (ADC_BulkAcquire(slot, size, samples.data()) != 0) state.SkipWithError("ADC_BulkAcquire failed");
        for (uint32_t left = 1; left != 0;) {
            if (ADC_BulkPoll(slot, &left) != 0) {
                state.SkipWithError("ADC_BulkPoll failed");
                break;
            }
            std::this_thread::yield();  // a sleep would measure the timer: 20 µs last about 70 here
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_BulkAcquire_Simulator(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    bench::FreshBus();
    bench::RawDevice device(AnalogProduct, Binding::KernelDriver);
    std::vector<uint8_t> samples(size);
    const uint32_t count = size / 2;
    const WINUSB_SETUP_PACKET request{0x40, BulkInControlRequest, static_cast<USHORT>(count >> 16),
                                      static_cast<USHORT>(count & 0xFFFF), 4};
    for (auto _ : state) {
        uint8_t word[4] = {AcquireSamplesWord, 0, 0, 0};
        if (!device.Control(request, word)) state.SkipWithError("the sample request failed");
        for (uint32_t done = 0; done < size;) {
            DWORD got = 0;
            if (!device.Bulk(SamplePipe, samples.data() + done, std::min(PieceSize, size - done), got)) {
                state.SkipWithError("a piece read failed");
                break;
            }
            done += got;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

}  // namespace

BENCHMARK(BM_BulkAcquire_Library)->ArgName("bytes")->Arg(64 << 10)->Arg(8 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkAcquire_Simulator)->ArgName("bytes")->Arg(64 << 10)->Arg(8 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
