// One 8-byte vendor read (the serial number) on each transfer path, through
// GenericVendorRead and straight through the platform layer; and DIO_ReadAll,
// whose one caller buffer is written once. Each reports its time, its heap
// allocations, its caller copies and their system calls per request.
#include <benchmark/benchmark.h>

#include <cmath>

#include <TARQEN.h>

#include "CallCounts.h"
#include "RawDevice.h"

namespace {

using usbsim::Binding;

constexpr uint16_t DigitalProduct = 0x8004;
constexpr uint8_t EepromRequest = 0xA2;
constexpr uint16_t SerialNumberAddress = 0x1DF8;
constexpr uint16_t SerialNumberSize = 8;

// A count per request to two decimals: a request's own calls are whole, the
// rest are the process's occasional others.
double PerRequest(uint64_t count, benchmark::IterationCount requests) {
    return std::round(100.0 * static_cast<double>(count) / static_cast<double>(requests)) / 100.0;
}

// Runs `request` once per iteration and reports its counts per request.
template <class Request>
void MeasureRequests(benchmark::State& state, Request&& request) {
    const bench::CallCounts before = bench::CurrentCallCounts();
    for (auto _ : state)
        if (!request()) state.SkipWithError("the request failed");
    const bench::CallCounts used = bench::CurrentCallCounts() - before;
    state.counters["allocs"] = PerRequest(used.allocations, state.iterations());
    state.counters["copies"] = PerRequest(used.copies, state.iterations());
    state.counters["copysyscalls"] = PerRequest(used.copySystemCalls, state.iterations());
}

void LibraryVendorRead(benchmark::State& state, uint32_t slot) {
    uint8_t data[SerialNumberSize];
    MeasureRequests(state, [&] {
        uint32_t size = sizeof(data);
        const bool done = GenericVendorRead(slot, EepromRequest, SerialNumberAddress, 0, &size, data) == 0;
        benchmark::DoNotOptimize(data);
        return done;
    });
}

void PlatformVendorRead(benchmark::State& state, bench::RawDevice& device) {
    const WINUSB_SETUP_PACKET setup{0xC0, EepromRequest, SerialNumberAddress, 0, SerialNumberSize};
    uint8_t data[SerialNumberSize];
    MeasureRequests(state, [&] {
        const bool done = device.Control(setup, data);
        benchmark::DoNotOptimize(data);
        return done;
    });
}

uint32_t LibrarySlot(Binding binding) {
    bench::FreshBus();
    return bench::AttachForLibrary(DigitalProduct, binding).front().slot;
}

void BM_VendorRead_Library_KernelDriver(benchmark::State& state) {
    LibraryVendorRead(state, LibrarySlot(Binding::KernelDriver));
}

void BM_VendorRead_Platform_KernelDriver(benchmark::State& state) {
    bench::FreshBus();
    bench::RawDevice device(DigitalProduct, Binding::KernelDriver);
    PlatformVendorRead(state, device);
}

void BM_VendorRead_Library_WinUSB(benchmark::State& state) { LibraryVendorRead(state, LibrarySlot(Binding::WinUSB)); }

void BM_VendorRead_Platform_WinUSB(benchmark::State& state) {
    bench::FreshBus();
    bench::RawDevice device(DigitalProduct, Binding::WinUSB);
    PlatformVendorRead(state, device);
}

void BM_DigitalReadAll_Library_KernelDriver(benchmark::State& state) {
    const uint32_t slot = LibrarySlot(Binding::KernelDriver);
    uint8_t ports[8];
    MeasureRequests(state, [&] {
        const bool done = DIO_ReadAll(slot, ports) == 0;
        benchmark::DoNotOptimize(ports);
        return done;
    });
}

}  // namespace

BENCHMARK(BM_VendorRead_Library_KernelDriver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VendorRead_Platform_KernelDriver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VendorRead_Library_WinUSB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VendorRead_Platform_WinUSB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DigitalReadAll_Library_KernelDriver)->Unit(benchmark::kMicrosecond);
