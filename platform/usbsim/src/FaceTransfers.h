// The steps the kernel-driver and the WinUSB face share: a control request
// through the device's firmware, a bulk transfer, and logging the outcome.
#pragma once

#include <optional>

#include <usbsim/SimDevice.h>

namespace usbsim {

// Records the outcome in `entry`, appends it to the device's log and returns it.
FaceResult Logged(SimDevice& device, LoggedTransfer& entry, FaceResult result);

// Sends entry.setup with entry.data as the OUT data stage. An IN reply is copied
// to `reply` (at most `capacity` bytes) and becomes entry.data. The result counts
// the data-stage bytes moved; `reportedBytes` is the script's count, if any.
// Not logged.
FaceResult ControlTransfer(SimDevice& device, LoggedTransfer& entry, uint8_t* reply, uint32_t capacity,
                           std::optional<uint32_t>& reportedBytes, Cancellation* cancel);

// A bulk transfer on entry.pipe in the direction of entry.kind (BulkIn or
// BulkOut), logged unless `buffer` is missing or unreachable (998). A fault's
// reported count replaces the true one.
FaceResult BulkTransfer(SimDevice& device, LoggedTransfer& entry, uint8_t* buffer, uint32_t length,
                        Cancellation* cancel);

}  // namespace usbsim
