// The WinUSB face: control transfers, descriptors, interface and pipe queries, pipe I/O.
#include <algorithm>

#include <usbsim/ErrorCodes.h>
#include <usbsim/HostFaces.h>

#include "FaceTransfers.h"

namespace usbsim {
namespace {

// Apart from WinUsbInitialize, which only checks attachment and binding, each call here fills in a
// log entry for the WinUSB binding and runs it against the connection's device. Control and
// descriptor requests share ControlWithBuffer, the interface and pipe queries share Query, and
// pipe reads and writes go to BulkTransfer. ControlWithBuffer and Query pass their outcome to
// Logged, so failed requests reach it as well as successful ones.
constexpr uint8_t GetDescriptorRequest = 0x06;

LoggedTransfer Entry(LoggedTransfer::Kind kind, uint32_t bufferLength = 0) {
    LoggedTransfer entry;
    entry.kind = kind;
    entry.binding = Binding::WinUSB;
    entry.inLength = bufferLength;
    return entry;
}

// The logged answer to a query: a failure, or success with `reply` as the data.
FaceResult Query(SimDevice& device, LoggedTransfer& entry, bool exists, uint8_t reply) {
    // Attachment is tested first, so a detached device answers DeviceNotConnected even for a pipe
    // or alternate setting that does not exist.
    if (!device.Attached()) return Logged(device, entry, FaceResult::Failure(error::DeviceNotConnected));
    if (!exists) return Logged(device, entry, FaceResult::Failure(error::NoMoreItems));
    entry.data = {reply};
    return Logged(device, entry, FaceResult::Success(0));
}

FaceResult ControlWithBuffer(SimDevice& device, LoggedTransfer& entry, void* buffer, uint32_t bufferLength,
                             Cancellation* cancel) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t length = bytes ? bufferLength : 0;
    if (!entry.setup.IsIn()) entry.data.assign(bytes, bytes + std::min<uint32_t>(length, entry.setup.wLength));
    std::optional<uint32_t> ignoredReportedBytes;
    return Logged(device, entry, ControlTransfer(device, entry, bytes, length, ignoredReportedBytes, cancel));
}

}  // namespace

FaceResult WinUsbInitialize(Connection& connection) {
    SimDevice& device = *connection.Device();
    if (!device.Attached()) return FaceResult::Failure(error::DeviceNotConnected);
    if (device.GetBinding() != Binding::WinUSB) return FaceResult::Failure(error::NotSupported);
    return FaceResult::Success(0);
}

FaceResult WinUsbControl(Connection& connection, const SetupPacket& setup, void* buffer, uint32_t bufferLength,
                         Cancellation* cancel) {
    auto entry = Entry(LoggedTransfer::Kind::Control, bufferLength);
    entry.setup = setup;
    return ControlWithBuffer(*connection.Device(), entry, buffer, bufferLength, cancel);
}

FaceResult WinUsbGetDescriptor(Connection& connection, uint8_t type, uint8_t index, uint16_t language, void* buffer,
                               uint32_t bufferLength) {
    auto entry = Entry(LoggedTransfer::Kind::GetDescriptor, bufferLength);
    entry.setup = {StandardIn, GetDescriptorRequest, static_cast<uint16_t>(type << 8 | index), language,
                   static_cast<uint16_t>(std::min<uint32_t>(bufferLength, 0xFFFF))};
    return ControlWithBuffer(*connection.Device(), entry, buffer, bufferLength, nullptr);
}

FaceResult WinUsbQueryInterface(Connection& connection, uint8_t alternate, InterfaceInfo& info) {
    SimDevice& device = *connection.Device();
    auto entry = Entry(LoggedTransfer::Kind::QueryInterface);
    entry.setup.wValue = alternate;
    auto numEndpoints = static_cast<uint8_t>(device.Pipes().size());
    // Alternate setting 0 is the only one that exists; others end in NoMoreItems.
    FaceResult result = Query(device, entry, alternate == 0, numEndpoints);
    if (result.ok) info.numEndpoints = numEndpoints;
    return result;
}

FaceResult WinUsbQueryPipe(Connection& connection, uint8_t alternate, uint8_t pipeIndex, PipeDescriptor& pipe) {
    SimDevice& device = *connection.Device();
    auto entry = Entry(LoggedTransfer::Kind::QueryPipe);
    entry.setup.wValue = alternate;
    entry.pipe = pipeIndex;
    auto pipes = device.Pipes();
    bool exists = alternate == 0 && pipeIndex < pipes.size();
    // `exists` guards the indexing: a pipeIndex equal to the pipe count would read past the end.
    // The 0 is never used as a reply.
    FaceResult result = Query(device, entry, exists, exists ? pipes[pipeIndex].pipeId : 0);
    if (result.ok) pipe = pipes[pipeIndex];
    return result;
}

FaceResult WinUsbReadPipe(Connection& connection, uint8_t pipe, void* buffer, uint32_t length, Cancellation* cancel) {
    auto entry = Entry(LoggedTransfer::Kind::BulkIn, length);
    entry.pipe = pipe;
    return BulkTransfer(*connection.Device(), entry, static_cast<uint8_t*>(buffer), length, cancel);
}

FaceResult WinUsbWritePipe(Connection& connection, uint8_t pipe, const void* buffer, uint32_t length,
                           Cancellation* cancel) {
    auto entry = Entry(LoggedTransfer::Kind::BulkOut, length);
    entry.pipe = pipe;
    // A write only reads the buffer; the shared transfer step takes it unqualified.
    return BulkTransfer(*connection.Device(), entry, const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), length,
                        cancel);
}

}  // namespace usbsim
