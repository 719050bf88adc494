// The kernel driver's face: the control and bulk IOCTLs with the 38-byte transfer block.
#include <algorithm>

#include <usbsim/ErrorCodes.h>
#include <usbsim/HostFaces.h>

#include "ByteOrder.h"
#include "FaceTransfers.h"

namespace usbsim {
namespace {

constexpr uint32_t IoctlControl = 0x220020;
constexpr uint32_t IoctlBulk = 0x22004B;
constexpr uint32_t BlockSize = 38;
constexpr size_t EndpointAddressOffset = 13;

SetupPacket SetupOf(const uint8_t* block) {
    // The setup packet is the first eight bytes of the block: C0 14 00 00 00 00 04 00 gives
    // request 0x14 with wLength 4.
    return {block[0], block[1], WordAt(block + 2), WordAt(block + 4), WordAt(block + 6)};
}

FaceResult Control(SimDevice& device, LoggedTransfer& entry, const uint8_t* request, uint32_t inLength, uint8_t* out,
                   uint32_t outLength, Cancellation* cancel) {
    entry.kind = LoggedTransfer::Kind::Control;
    entry.setup = SetupOf(request);
    bool isIn = entry.setup.IsIn();
    if (isIn && (!out || outLength < BlockSize)) return FaceResult::Failure(error::InvalidParameter);
    const uint8_t* dataStage = request + BlockSize;
    if (!isIn) entry.data.assign(dataStage, dataStage + std::min<uint32_t>(entry.setup.wLength, inLength - BlockSize));
    std::optional<uint32_t> reportedBytes;
    uint8_t* reply = isIn ? out + BlockSize : nullptr;
    FaceResult result =
        ControlTransfer(device, entry, reply, isIn ? outLength - BlockSize : 0, reportedBytes, cancel);
    if (result.ok) result.bytes = reportedBytes.value_or(BlockSize + result.bytes);
    return Logged(device, entry, result);
}

}  // namespace

FaceResult DriverIoctl(Connection& connection, uint32_t code, const void* in, uint32_t inLength, void* out,
                       uint32_t outLength, Cancellation* cancel) {
    if ((code != IoctlControl && code != IoctlBulk) || !in || inLength < BlockSize)
        return FaceResult::Failure(error::InvalidParameter);
    auto* block = static_cast<const uint8_t*>(in);
    LoggedTransfer entry;
    entry.binding = Binding::KernelDriver;
    entry.driverBlock.assign(block, block + BlockSize);
    entry.ioctl = code;
    entry.inLength = inLength;
    entry.outLength = outLength;
    SimDevice& device = *connection.Device();
    if (code == IoctlControl)
        return Control(device, entry, block, inLength, static_cast<uint8_t*>(out), outLength, cancel);
    entry.pipe = block[EndpointAddressOffset];
    entry.kind = (entry.pipe & 0x80) ? LoggedTransfer::Kind::BulkIn : LoggedTransfer::Kind::BulkOut;
    return BulkTransfer(device, entry, static_cast<uint8_t*>(out), outLength, cancel);
}

}  // namespace usbsim
