// An exact record of what reached a simulated device, one entry per host call.
#pragma once

#include <deque>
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
    SetupPacket setup;      // Control; GetDescriptor: wValue = type<<8|index, wIndex = language;
                            // QueryInterface, QueryPipe: wValue = alternate setting
    Bytes driverBlock;      // kernel-driver calls: the 38-byte transfer block as received
    uint32_t ioctl = 0;     // kernel-driver calls: the IOCTL code
    uint32_t inLength = 0;  // kernel-driver calls: input buffer length; WinUSB: buffer length
    uint32_t outLength = 0; // kernel-driver calls: output buffer length
    uint8_t pipe = 0;       // bulk: endpoint address; QueryPipe: pipe index
    Bytes data;             // OUT: the bytes sent; IN: the bytes returned to the host;
                            // QueryInterface: {numEndpoints}; QueryPipe: {pipe ID}
    bool ok = true;
    uint32_t error = 0;
    uint32_t bytesReported = 0;  // the count the host was told

    // One line without a newline. Fields are separated by one space; bytes are
    // two upper-case hex digits, 16-bit words four; the binding is KD (kernel
    // driver) or WU (WinUSB); "len" is the host's data buffer length in decimal.
    //   CTRL <binding> <bmRequestType> <bRequest> <wValue> <wIndex> <wLength>
    //   BULK-IN <binding> <endpoint> len=<n>
    //   BULK-OUT <binding> <endpoint> len=<n>
    //   GET-DESC <binding> <type> <index> <language> len=<n>
    //   QUERY-IF <binding> <alternate>
    //   QUERY-PIPE <binding> <alternate> <pipe index>
    // followed, when `data` is not empty, by " < " and the bytes (IN, queries)
    // or " > " and the bytes (OUT), and on failure by " FAIL <error in decimal>".
    // Examples:
    //   CTRL KD C0 A2 1DF8 0000 0008 < 01 00 00 00 00 00 00 40
    //   CTRL WU 40 12 0000 0000 0002 > 0F 00 FAIL 31
    //   BULK-OUT WU 02 len=4 > 00 11 22 33
    //   BULK-IN KD 86 len=512 FAIL 1167
    std::string Text() const;
};

// Entries are appended when a call returns to the host, so calls that run at
// the same time on several threads appear in the order in which they returned.
// The log holds at most Capacity() entries: a new entry beyond it drops the
// oldest, and Dropped() counts those, so a long run stays in bounded memory.
class TransferLog {
public:
    static constexpr size_t DefaultCapacity = 4096;

    void Append(LoggedTransfer entry);
    std::vector<LoggedTransfer> Entries() const;
    // Only the control transfers (not descriptor or pipe queries), in order.
    std::vector<LoggedTransfer> Controls() const;
    // One Text() line per entry, each ending in '\n'.
    std::string Text() const;
    size_t Size() const;
    void Clear();  // also restarts the count of dropped entries

    // A smaller capacity drops the oldest entries at once (and counts them).
    void SetCapacity(size_t capacity);
    size_t Capacity() const;
    size_t Dropped() const;
    // Whether bulk transfers keep their data in the log (on by default).
    void SetBulkDataLogged(bool logged);
    bool BulkDataLogged() const;

private:
    void DropBeyondCapacity();  // expects mutex_ held

    mutable std::mutex mutex_;
    std::deque<LoggedTransfer> entries_;
    size_t capacity_ = DefaultCapacity;
    size_t dropped_ = 0;
    bool bulkDataLogged_ = true;
};

std::string HexBytes(const Bytes& bytes);  // "01 02 0A"

}  // namespace usbsim
