// An exact record of what reached a simulated device, one entry per host call.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <usbsim/Types.h>

namespace usbsim {

struct LoggedTransfer {
    enum class Kind {
        Control,         // a control transfer (either binding)
        BulkIn,          // a bulk read
        BulkOut,         // a bulk write
        GetDescriptor,   // WinUsb_GetDescriptor
        QueryInterface,  // WinUsb_QueryInterfaceSettings
        QueryPipe,       // WinUsb_QueryPipe
    };

    Kind kind = Kind::Control;
    Binding binding = Binding::KernelDriver;
    SetupPacket setup;      // Control; for GetDescriptor: wValue = type<<8|index, wIndex = language
    Bytes driverBlock;      // kernel-driver calls: the 38-byte transfer block as received
    uint32_t ioctl = 0;     // kernel-driver calls: the IOCTL code
    uint32_t inLength = 0;  // kernel-driver calls: input buffer length; WinUSB: buffer length
    uint32_t outLength = 0; // kernel-driver calls: output buffer length
    uint8_t pipe = 0;       // bulk: endpoint address; QueryPipe: pipe index
    Bytes data;             // OUT: the bytes sent; IN: the bytes returned to the host
    bool ok = true;
    uint32_t error = 0;
    uint32_t bytesReported = 0;  // the count the host was told

    // One line, e.g. "CTRL KD C0 11 0000 0000 0004 < 01 02 03 04"
    //               "BULK-OUT WU 02 len=4 > 00 11 22 33".
    std::string Text() const;
};

class TransferLog {
public:
    void Append(LoggedTransfer entry);
    std::vector<LoggedTransfer> Entries() const;
    // Only the control transfers (not descriptor or pipe queries), in order.
    std::vector<LoggedTransfer> Controls() const;
    // One Text() line per entry, each ending in '\n'.
    std::string Text() const;
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedTransfer> entries_;
};

std::string HexBytes(const Bytes& bytes);  // "01 02 0A"

}  // namespace usbsim
