// The transfer log and its one-line-per-transfer text form.
#include <cstdio>

#include <usbsim/TransferLog.h>

namespace usbsim {
namespace {

std::string Hex(unsigned value, int digits) {
    char text[16];
    // The width is a minimum: 0x3C with 4 digits gives 003C, and a larger value prints in full.
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string Byte(uint8_t value) { return Hex(value, 2); }
std::string Word(uint16_t value) { return Hex(value, 4); }

// The host's data buffer: the output buffer of a kernel-driver bulk call, else the one length given.
uint32_t DataBufferLength(const LoggedTransfer& t) {
    // For a driver bulk call, the input length covers the transfer block, not the data, so it
    // would give a misleading size.
    bool driverBulk = t.binding == Binding::KernelDriver && t.kind != LoggedTransfer::Kind::Control;
    return driverBulk ? t.outLength : t.inLength;
}

// The kind, binding and the fields that name the transfer.
std::string Head(const LoggedTransfer& t) {
    std::string binding = t.binding == Binding::KernelDriver ? "KD" : "WU";
    std::string len = "len=" + std::to_string(DataBufferLength(t));
    const SetupPacket& s = t.setup;
    switch (t.kind) {
        case LoggedTransfer::Kind::Control:
            // A kernel-driver read of request 0x14 with wLength 4 gives: CTRL KD C0 14 0000 0000
            // 0004.
            return "CTRL " + binding + " " + Byte(s.bmRequestType) + " " + Byte(s.bRequest) + " " + Word(s.wValue) +
                   " " + Word(s.wIndex) + " " + Word(s.wLength);
        case LoggedTransfer::Kind::BulkIn:
            return "BULK-IN " + binding + " " + Byte(t.pipe) + " " + len;
        case LoggedTransfer::Kind::BulkOut:
            return "BULK-OUT " + binding + " " + Byte(t.pipe) + " " + len;
        case LoggedTransfer::Kind::GetDescriptor:
            // The high byte of wValue is the descriptor type and the low byte its index, so 0x0302
            // prints as 03 02.
            return "GET-DESC " + binding + " " + Byte(s.wValue >> 8) + " " + Byte(s.wValue & 0xFF) + " " +
                   Word(s.wIndex) + " " + len;
        case LoggedTransfer::Kind::QueryInterface:
            return "QUERY-IF " + binding + " " + Byte(s.wValue & 0xFF);
        case LoggedTransfer::Kind::QueryPipe:
            return "QUERY-PIPE " + binding + " " + Byte(s.wValue & 0xFF) + " " + Byte(t.pipe);
    }
    // Reached only for a value outside the kinds above. Without a default case, compilers can warn
    // when a new kind is not handled.
    return {};
}

// Picks the arrow in Text(): the descriptor, interface and pipe queries count as incoming, like IN
// transfers.
bool CarriesOutData(const LoggedTransfer& t) {
    return t.kind == LoggedTransfer::Kind::BulkOut || (t.kind == LoggedTransfer::Kind::Control && !t.setup.IsIn());
}

}  // namespace

std::string HexBytes(const Bytes& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += Byte(b);
    }
    return text;
}

std::string LoggedTransfer::Text() const {
    std::string line = Head(*this);
    // A driver write of AB CD to pipe 02 gives: BULK-OUT KD 02 len=2 > AB CD. A failed transfer
    // can show both its data and the FAIL suffix with the decimal error.
    if (!data.empty()) line += (CarriesOutData(*this) ? " > " : " < ") + HexBytes(data);
    if (!ok) line += " FAIL " + std::to_string(error);
    return line;
}

void TransferLog::Append(LoggedTransfer entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    DropBeyondCapacity();
}

std::vector<LoggedTransfer> TransferLog::Entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::vector<LoggedTransfer> TransferLog::Controls() const {
    std::lock_guard lock(mutex_);
    std::vector<LoggedTransfer> controls;
    // Keeps the order of the log, in which entries stand as they were appended, not as the
    // transfers began.
    for (auto& entry : entries_)
        if (entry.kind == LoggedTransfer::Kind::Control) controls.push_back(entry);
    return controls;
}

std::string TransferLog::Text() const {
    std::string text;
    // Entries() takes the lock and returns a snapshot that lives until the loop ends, so the
    // formatting runs unlocked. This method must not hold mutex_ itself when calling it.
    for (auto& entry : Entries()) text += entry.Text() + '\n';
    return text;
}

size_t TransferLog::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void TransferLog::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    dropped_ = 0;
}

void TransferLog::SetCapacity(size_t capacity) {
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
    DropBeyondCapacity();
}

size_t TransferLog::Capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

size_t TransferLog::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void TransferLog::SetBulkDataLogged(bool logged) {
    std::lock_guard lock(mutex_);
    bulkDataLogged_ = logged;
}

bool TransferLog::BulkDataLogged() const {
    std::lock_guard lock(mutex_);
    return bulkDataLogged_;
}

void TransferLog::DropBeyondCapacity() {
    while (entries_.size() > capacity_) {
        entries_.pop_front();
        ++dropped_;
    }
}

}  // namespace usbsim
