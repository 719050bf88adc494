// One 8-byte vendor read (the serial number) on each transfer path, through
// GenericVendorRead and straight through the platform layer. The ratio of the
// two is the library's overhead.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>

#include <TARQEN.h>
#include <usbsim/SimBus.h>
#include <winapi/Windows.h>

namespace {

// The request and address reach the same eight serial-number bytes on both transfer paths, so
// library and platform timings cover equal work.
constexpr uint8_t EepromRequest = 0xA2;
constexpr uint16_t SerialNumberAddress = 0x1DF8;
constexpr uint32_t SerialNumberSize = 8;
constexpr DWORD DriverIoctlControl = 0x220020;
// The data stage starts right after the 38-byte block, so a read of 8 bytes needs a buffer of 38 +
// 8 = 46.
constexpr size_t DriverBlockSize = 38;

using ControlTransferFn = BOOL (*)(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, PUCHAR, ULONG, PULONG, LPOVERLAPPED);
using InitializeFn = BOOL (*)(HANDLE, PWINUSB_INTERFACE_HANDLE);

// Opens a device for overlapped use. A shareMode of 0 takes it exclusively. The caller owns the
// handle, and the callers here keep it for the life of the process.
HANDLE OpenRaw(const std::string& path, DWORD shareMode) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not null, so a null test would
    // miss it.
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return file;
}

// Finds a WinUSB function by name at run time. Nothing checks Function against the real signature,
// so the caller must pair the name with the right type.
template <class Function>
Function WinUsbFunction(const char* name) {
    FARPROC found = GetProcAddress(LoadLibraryW(u"WinUSB.dll"), name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// A WinUSB device held by the benchmark itself, so the library's scan skips it.
WINUSB_INTERFACE_HANDLE OpenRawWinUsb() {
    auto initialize = WinUsbFunction<InitializeFn>("WinUsb_Initialize");
    // Share mode 0 makes later opens of this path fail with ERROR_ACCESS_DENIED, which is what
    // keeps the device out of the library's slots.
    HANDLE file = OpenRaw(usbsim::SimBus::Instance().Attach(0x8004, usbsim::Binding::WinUSB)->InterfacePath(), 0);
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    if (!initialize(file, &usb)) throw std::runtime_error("WinUsb_Initialize failed");
    // The file handle stays open on purpose, because the WinUSB handle depends on it.
    return usb;
}

// Attaches a device for the library and finds its slot.
uint32_t AttachForLibrary(usbsim::Binding binding, uint64_t serial) {
    auto device = usbsim::SimBus::Instance().Attach(0x8004, binding);
    // Replaces the generated serial number with a known one, the key for the lookup below.
    device->SetSerialNumber(serial);
    GetDevices();
    return GetDeviceBySerialNumber(serial);
}

// Timed loop shared by both library benchmarks; only the slot, and so the transfer path, differs.
void LibraryRead(benchmark::State& state, uint32_t slot) {
    uint8_t data[SerialNumberSize];
    for (auto _ : state) {
        // The size is passed by pointer and may be changed by the call, so each pass sets it to 8
        // again.
        uint32_t size = sizeof(data);
        if (GenericVendorRead(slot, EepromRequest, SerialNumberAddress, 0, &size, data) != 0)
            state.SkipWithError("GenericVendorRead failed");
        benchmark::DoNotOptimize(data);
    }
}

// The static slot is set up on the first run only, before the timed loop. Attaching on each run
// would leave several devices with one serial number.
void BM_GenericVendorRead_KernelDriver(benchmark::State& state) {
    static const uint32_t slot = AttachForLibrary(usbsim::Binding::KernelDriver, 0xBE00000001);
    LibraryRead(state, slot);
}

// Uses a serial number of its own, so both library benchmarks can run in one process and still
// find their own devices.
void BM_GenericVendorRead_WinUSB(benchmark::State& state) {
    static const uint32_t slot = AttachForLibrary(usbsim::Binding::WinUSB, 0xBE00000002);
    LibraryRead(state, slot);
}

void BM_PlatformDeviceIoControl(benchmark::State& state) {
    // Opened once: the benchmark body runs several times.
    static const HANDLE file = OpenRaw(
        usbsim::SimBus::Instance().Attach(0x8004, usbsim::Binding::KernelDriver)->InterfacePath(),
        FILE_SHARE_READ | FILE_SHARE_WRITE);
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    uint8_t buffer[DriverBlockSize + SerialNumberSize];
    for (auto _ : state) {
        // The reply lands in the same buffer as the request, so each pass rebuilds the block from
        // zeros. Bytes 4 and 5, the index, stay 0.
        std::memset(buffer, 0, sizeof(buffer));
        // 0xC0 marks a vendor request to the device with data flowing to the host.
        buffer[0] = 0xC0;
        buffer[1] = EepromRequest;
        uint16_t value = SerialNumberAddress, length = SerialNumberSize;
        uint32_t timeout = 42, offset = DriverBlockSize, bufferLength = SerialNumberSize;
        std::memcpy(buffer + 2, &value, 2);
        std::memcpy(buffer + 6, &length, 2);
        std::memcpy(buffer + 8, &timeout, 4);
        // This field sits at offset 30, which is not 4-byte aligned, hence memcpy. It holds 38,
        // the place where the data begins.
        std::memcpy(buffer + 30, &offset, 4);
        std::memcpy(buffer + 34, &bufferLength, 4);
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        DWORD returned = 0;
        // An overlapped call may finish at once or report ERROR_IO_PENDING. Only the pending case
        // is waited for; other errors count as failure.
        if (!DeviceIoControl(file, DriverIoctlControl, buffer, sizeof(buffer), buffer, sizeof(buffer), &returned,
                             &overlapped) &&
            (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(file, &overlapped, &returned, TRUE)))
            state.SkipWithError("DeviceIoControl failed");
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_PlatformWinUsbControlTransfer(benchmark::State& state) {
    static const auto controlTransfer = WinUsbFunction<ControlTransferFn>("WinUsb_ControlTransfer");
    static const WINUSB_INTERFACE_HANDLE usb = OpenRawWinUsb();
    // The setup packet is passed by value and does not change, so it is built once outside the
    // loop.
    WINUSB_SETUP_PACKET setup{0xC0, EepromRequest, SerialNumberAddress, 0, SerialNumberSize};
    uint8_t data[SerialNumberSize];
    for (auto _ : state) {
        ULONG transferred = 0;
        // With a null OVERLAPPED the call returns only when the transfer is complete.
        if (!controlTransfer(usb, setup, data, sizeof(data), &transferred, nullptr))
            state.SkipWithError("WinUsb_ControlTransfer failed");
        benchmark::DoNotOptimize(data);
    }
}

}  // namespace

// Each library benchmark is registered just before its platform counterpart, so the two times to
// compare are printed next to each other.
BENCHMARK(BM_GenericVendorRead_KernelDriver);
BENCHMARK(BM_PlatformDeviceIoControl);
BENCHMARK(BM_GenericVendorRead_WinUSB);
BENCHMARK(BM_PlatformWinUsbControlTransfer);
