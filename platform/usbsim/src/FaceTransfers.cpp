// The transfer steps both host faces share.
#include <algorithm>

#include <usbsim/ErrorCodes.h>

#include "FaceTransfers.h"
#include "HostBuffer.h"

namespace usbsim {

FaceResult Logged(SimDevice& device, LoggedTransfer& entry, FaceResult result) {
    entry.ok = result.ok;
    entry.error = result.error;
    entry.bytesReported = result.bytes;
    // The log gets its own copy, so the entry must have its outcome filled in by now.
    device.Log().Append(entry);
    return result;
}

FaceResult ControlTransfer(SimDevice& device, LoggedTransfer& entry, uint8_t* reply, uint32_t capacity,
                           std::optional<uint32_t>& reportedBytes, Cancellation* cancel) {
    if (!device.Attached()) return FaceResult::Failure(error::DeviceNotConnected);
    auto outcome = device.HandleControl(entry.setup, entry.data, cancel);
    if (!outcome.reply.ok) return FaceResult::Failure(outcome.reply.error);
    reportedBytes = outcome.reportedBytes;
    if (!entry.setup.IsIn()) return FaceResult::Success(static_cast<uint32_t>(entry.data.size()));
    Bytes& data = outcome.reply.data;
    data.resize(std::min<size_t>(data.size(), capacity));
    std::copy(data.begin(), data.end(), reply);
    entry.data = data;
    return FaceResult::Success(static_cast<uint32_t>(data.size()));
}

FaceResult BulkTransfer(SimDevice& device, LoggedTransfer& entry, uint8_t* buffer, uint32_t length,
                        Cancellation* cancel) {
    bool in = entry.kind == LoggedTransfer::Kind::BulkIn;
    if (!buffer && length > 0) return FaceResult::Failure(error::InvalidParameter);
    if (!HostBufferReachable(buffer, length, in)) return FaceResult::Failure(error::NoAccess);
    std::optional<uint32_t> reportedBytes;
    FaceResult result = in ? device.BulkRead(entry.pipe, buffer, length, reportedBytes, cancel)
                           : device.BulkWrite(entry.pipe, buffer, length, reportedBytes, cancel);
    if (length > 0 && device.Log().BulkDataLogged()) entry.data.assign(buffer, buffer + (in ? result.bytes : length));
    if (reportedBytes) result.bytes = *reportedBytes;
    return Logged(device, entry, result);
}

}  // namespace usbsim
