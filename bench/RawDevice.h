// A simulated device the benchmark holds itself, beside the library's: the
// same transfers sent straight to the platform layer, the baseline of each
// figure. Its transfer log keeps no bulk data, as the library's devices do.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <usbsim/SimBus.h>
#include <winapi/Windows.h>

namespace bench {

class RawDevice {
public:
    RawDevice(uint16_t productId, usbsim::Binding binding);
    ~RawDevice();
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    usbsim::SimDevice& Sim() const { return *device_; }
    // One control transfer; `data` holds the data stage, a read's reply after it.
    bool Control(const WINUSB_SETUP_PACKET& setup, uint8_t* data);
    // One bulk transfer; false on failure.
    bool Bulk(uint8_t pipe, void* data, DWORD size, DWORD& transferred);

private:
    bool DriverCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned);

    std::shared_ptr<usbsim::SimDevice> device_;
    HANDLE file_ = nullptr;
    HANDLE event_ = nullptr;
    WINUSB_INTERFACE_HANDLE usb_ = nullptr;
};

// Starts a benchmark run on an empty bus and device table, so each run
// attaches only what it uses (32 devices fill the table).
void FreshBus();

// A device attached for the library, found by its serial number.
struct LibraryDevice {
    uint32_t slot;
    std::shared_ptr<usbsim::SimDevice> sim;
};

// Attaches `count` devices for the library, each in a slot of its own, and
// lets it scan; their logs keep no bulk data.
std::vector<LibraryDevice> AttachForLibrary(uint16_t productId, usbsim::Binding binding, size_t count = 1);

}  // namespace bench
