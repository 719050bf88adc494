/*
 * Opens simulated devices directly, to give the benchmarks a baseline without the library, and
 * also sets up devices for the library itself. A RawDevice talks either through WinUSB or through
 * driver I/O control calls; the binding given to the constructor decides, and afterwards a
 * non-null usb_ selects the path in Control and Bulk. FreshBus comes before either kind of
 * attachment, since it clears the library's slots and the bus that all devices share.
 */
#include "RawDevice.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <TARQEN.h>

namespace bench {
namespace {

constexpr DWORD DriverIoctlControl = 0x220020;
constexpr DWORD DriverIoctlBulk = 0x22004B;
constexpr size_t DriverBlockSize = 38;
constexpr size_t DriverEndpointOffset = 13;
constexpr uint32_t DriverTimeout = 42;
constexpr uint32_t LibrarySlots = 32;  // the device table's size

template <class Function>
Function WinUsbFunction(const char* name) {
    // The detour through void* turns the generic procedure pointer into the wanted signature;
    // nothing checks that Function matches the export, so each caller must spell it exactly.
    FARPROC found = GetProcAddress(LoadLibraryW(u"WinUSB.dll"), name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// Copies bytes instead of storing through a cast pointer, because fields such as those at offsets
// 30 and 34 are not aligned for their type.
template <class T>
void Put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(value));
}

// Distinct serial numbers, so the library's lookups never find a raw device.
uint64_t NextSerial() {
    // Shared by raw and library devices, so no two devices in the process get the same number,
    // even when attached from several threads.
    static std::atomic<uint64_t> next{0xBE00000000};
    return ++next;
}

}  // namespace

RawDevice::RawDevice(uint16_t productId, usbsim::Binding binding)
    : device_(usbsim::SimBus::Instance().Attach(productId, binding)) {
    device_->SetSerialNumber(NextSerial());
    device_->Log().SetBulkDataLogged(false);
    const DWORD share = binding == usbsim::Binding::WinUSB ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    file_ = CreateFileA(device_->InterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + device_->InterfacePath());
    // Only one of usb_ and event_ is set: WinUSB calls here pass no OVERLAPPED and need no event.
    if (binding == usbsim::Binding::WinUSB) {
        using InitializeFn = BOOL (*)(HANDLE, PWINUSB_INTERFACE_HANDLE);
        if (!WinUsbFunction<InitializeFn>("WinUsb_Initialize")(file_, &usb_))
            throw std::runtime_error("WinUsb_Initialize failed");
    } else {
        // Manual-reset and initially unsignaled. Every DriverCall on this device uses this one
        // event, so a device must not have two calls running at once.
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
}

// The WinUSB handle was made from file_, so it is released before the file is closed.
RawDevice::~RawDevice() {
    if (usb_) {
        using FreeFn = BOOL (*)(WINUSB_INTERFACE_HANDLE);
        WinUsbFunction<FreeFn>("WinUsb_Free")(usb_);
    }
    if (event_) CloseHandle(event_);
    CloseHandle(file_);
}

bool RawDevice::DriverCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    if (DeviceIoControl(file_, code, in, inSize, out, outSize, &returned, &overlapped)) return true;
    // A pending request is waited for here, which also keeps the OVERLAPPED on this stack alive
    // until the driver is done with it.
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(file_, &overlapped, &returned, TRUE);
}

// `data` must hold setup.Length bytes and be writable in either direction, as the driver path
// copies the data stage back even after an outgoing request.
bool RawDevice::Control(const WINUSB_SETUP_PACKET& setup, uint8_t* data) {
    if (usb_) {
        using ControlTransferFn =
            BOOL (*)(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, PUCHAR, ULONG, PULONG, LPOVERLAPPED);
        static const auto controlTransfer = WinUsbFunction<ControlTransferFn>("WinUsb_ControlTransfer");
        ULONG transferred = 0;
        return controlTransfer(usb_, setup, data, setup.Length, &transferred, nullptr);
    }
    // Room for the largest request; only the block and this request's stage are filled.
    uint8_t buffer[DriverBlockSize + 0x10000];
    // The rest of the 64 KiB stays uninitialized, sparing each small request the cost of clearing
    // it. Length is 16 bits, so its maximum of 65,535 still fits behind the block.
    std::memset(buffer, 0, DriverBlockSize);
    buffer[0] = setup.RequestType;
    buffer[1] = setup.Request;
    Put<uint16_t>(buffer + 2, setup.Value);
    Put<uint16_t>(buffer + 4, setup.Index);
    Put<uint16_t>(buffer + 6, setup.Length);
    Put<uint32_t>(buffer + 8, DriverTimeout);
    // Where the data stage starts within the buffer, followed by its length: a 4-byte request has
    // its data at offset 38 and a total size of 42.
    Put<uint32_t>(buffer + 30, DriverBlockSize);
    Put<uint32_t>(buffer + 34, setup.Length);
    std::memcpy(buffer + DriverBlockSize, data, setup.Length);
    const auto size = static_cast<DWORD>(DriverBlockSize + setup.Length);
    DWORD returned = 0;
    if (!DriverCall(DriverIoctlControl, buffer, size, buffer, size, returned)) return false;
    std::memcpy(data, buffer + DriverBlockSize, setup.Length);
    return true;
}

bool RawDevice::Bulk(uint8_t pipe, void* data, DWORD size, DWORD& transferred) {
    if (usb_) {
        using PipeFn = BOOL (*)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG, LPOVERLAPPED);
        // Looked up once per process, so that only the first call bears the cost of the lookup.
        static const auto readPipe = WinUsbFunction<PipeFn>("WinUsb_ReadPipe");
        static const auto writePipe = WinUsbFunction<PipeFn>("WinUsb_WritePipe");
        ULONG count = 0;
        // The top bit of a USB endpoint address marks the direction: 0x86 reads, 0x02 writes.
        const bool done = ((pipe & 0x80) ? readPipe : writePipe)(usb_, pipe, static_cast<PUCHAR>(data), size,
                                                                  &count, nullptr);
        transferred = count;
        return done;
    }
    uint8_t block[DriverBlockSize] = {};
    block[DriverEndpointOffset] = pipe;
    // The caller's memory goes in the output position for writes as well as reads; the block
    // carries only the pipe, whose direction bit tells them apart.
    return DriverCall(DriverIoctlBulk, block, sizeof(block), data, size, transferred);
}

// The library lets go of its devices before the bus drops them. Every slot is closed, whether or
// not it is in use.
void FreshBus() {
    for (uint32_t slot = 0; slot < LibrarySlots; ++slot) TARQEN_CloseDevice(slot);
    usbsim::SimBus::Instance().Reset();
}

// All devices are attached before the single GetDevices call, then matched to slots by serial
// number. The result keeps the order of attachment, whatever slots the library chose.
std::vector<LibraryDevice> AttachForLibrary(uint16_t productId, usbsim::Binding binding, size_t count) {
    std::vector<std::pair<uint64_t, std::shared_ptr<usbsim::SimDevice>>> attached;
    for (size_t i = 0; i < count; ++i) {
        auto device = usbsim::SimBus::Instance().Attach(productId, binding);
        const uint64_t serial = NextSerial();
        device->SetSerialNumber(serial);
        device->Log().SetBulkDataLogged(false);
        attached.emplace_back(serial, std::move(device));
    }
    GetDevices();
    std::vector<LibraryDevice> devices;
    for (auto& [serial, device] : attached) {
        const uint32_t slot = GetDeviceBySerialNumber(serial);
        // Any value beyond the table counts as not found.
        if (slot >= LibrarySlots) throw std::runtime_error("the library did not find an attached device");
        devices.push_back({slot, std::move(device)});
    }
    return devices;
}

}  // namespace bench
