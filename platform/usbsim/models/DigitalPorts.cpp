/*
 * Simulates digital I/O ports as one byte of levels per port, with the port count and mask sizes
 * looked up by product ID. Inputs are set by tests and read by the host; outputs go the other way,
 * written alone or as part of a configuration. The last configuration is kept split into its
 * parts, so the host can query its masks. Outputs are not fed back to inputs.
 */
#include <usbsim/models/DigitalPorts.h>

#include <algorithm>

namespace usbsim {
namespace {

// The requests the port firmware answers.
constexpr uint8_t WritePortsRequest = 0x10;
constexpr uint8_t ReadPortsRequest = 0x11;
constexpr uint8_t ConfigureRequest = 0x12;
constexpr uint8_t ConfigQueryRequest = 0x13;

struct ProductPorts {
    uint16_t firstId;
    uint16_t lastId;
    DigitalPortsModel::Ports ports;  // mask bits 0: one bit per port
};

constexpr ProductPorts PortsByProduct[] = {
    {0x8001, 0x8001, {4, 0, 0}},  {0x8002, 0x8002, {6, 0, 0}},  {0x8003, 0x8003, {12, 0, 0}},
    {0x8004, 0x8004, {4, 32, 0}}, {0x8005, 0x8006, {3, 4, 0}},  {0x8008, 0x800A, {1, 0, 0}},
    {0x800C, 0x800F, {4, 0, 2}},  {0x8010, 0x8012, {4, 0, 0}},  {0x8014, 0x8016, {4, 0, 0}},
    {0x8018, 0x801A, {4, 0, 0}},  {0x801C, 0x801F, {4, 0, 0}},  {0x8030, 0x8031, {2, 0, 0}},
    {0x8032, 0x8033, {3, 0, 0}},  {0x8036, 0x8037, {2, 0, 0}},  {0x803C, 0x803E, {9, 0, 0}},
    {0x8040, 0x805F, {2, 0, 0}},  {0x8140, 0x815F, {2, 0, 0}},  {0x8060, 0x8060, {2, 0, 0}},
    {0x8068, 0x8068, {4, 0, 1}},  {0x8070, 0x807F, {2, 0, 0}},
};

std::optional<DigitalPortsModel::Ports> PortsOf(uint16_t productId) {
    for (const auto& product : PortsByProduct) {
        if (productId < product.firstId || productId > product.lastId) continue;
        DigitalPortsModel::Ports ports = product.ports;
        // The table's 0 is resolved here, so the model and BytesOf() work with a real width.
        if (ports.outMaskBits == 0) ports.outMaskBits = ports.count;
        return ports;
    }
    return std::nullopt;
}

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        const auto ports = PortsOf(productId);
        return ports ? std::make_shared<DigitalPortsModel>(*ports) : nullptr;
    });
    return true;
}();

// Rounds up: 0 bits need 0 bytes, 8 need 1, 9 need 2.
uint32_t BytesOf(uint32_t bits) { return (bits + 7) / 8; }

// Cuts a longer value or fills a shorter one with zero bytes.
Bytes Resized(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Cuts a configuration's data stage into port data, output-enable mask and
// the rest; a short data stage leaves the later parts short or empty.
DigitalPortsModel::Configuration Received(const SetupPacket& setup, const Bytes& payload, size_t ports,
                                          size_t maskBytes) {
    auto next = payload.begin();
    // Each call starts where the last one ended, so the order of the three calls below is the
    // layout of the data stage. With 4 ports and 1 mask byte, 6 bytes split into 4, 1 and 1, while
    // 3 bytes split into 3, 0 and 0.
    const auto take = [&](size_t size) {
        const auto end = next + static_cast<ptrdiff_t>(std::min<size_t>(size, payload.end() - next));
        Bytes part(next, end);
        next = end;
        return part;
    };
    DigitalPortsModel::Configuration configuration{setup.wValue, setup.wIndex, {}, {}, {}};
    configuration.data = take(ports);
    configuration.outMask = take(maskBytes);
    // The full payload size is an upper limit that take() cuts to what is left.
    configuration.tristateMask = take(payload.size());
    return configuration;
}

}  // namespace

DigitalPortsModel::DigitalPortsModel(Ports ports) : ports_(ports), inputs_(ports.count), outputs_(ports.count) {}

void DigitalPortsModel::SetInput(uint32_t port, uint8_t level) {
    std::lock_guard lock(mutex_);
    // Throws for a port the product lacks.
    inputs_.at(port) = level;
}

Bytes DigitalPortsModel::Outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

std::optional<DigitalPortsModel::Configuration> DigitalPortsModel::LastConfiguration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

std::optional<ControlReply> DigitalPortsModel::Control(const SetupPacket& setup, const Bytes& outData) {
    std::lock_guard lock(mutex_);
    const auto setOutputs = [&](const Bytes& data) {
        // A short write leaves the remaining ports as they were, and bytes beyond the last port
        // are ignored.
        std::copy_n(data.begin(), std::min(data.size(), outputs_.size()), outputs_.begin());
    };
    if (setup.bmRequestType == VendorOut && setup.bRequest == WritePortsRequest) {
        setOutputs(outData);
        return ControlReply::Ack();
    }
    if (setup.bmRequestType == VendorOut && setup.bRequest == ConfigureRequest) {
        configuration_ = Received(setup, outData, ports_.count, BytesOf(ports_.outMaskBits));
        // Uses the stored port data, not outData, which still has the masks behind it.
        setOutputs(configuration_->data);
        return ControlReply::Ack();
    }
    if (setup.bmRequestType == VendorIn && setup.bRequest == ReadPortsRequest) return ControlReply::Ack(inputs_);
    if (setup.bmRequestType == VendorIn && setup.bRequest == ConfigQueryRequest)
        return ControlReply::Ack(ConfigurationReply());
    return std::nullopt;
}

// Sizes the reply by product and not by what the host sent: 4 mask bits and 2 tri-state bits give
// 2 bytes. Before the first configuration the masks are zeros. Control() holds the lock.
Bytes DigitalPortsModel::ConfigurationReply() const {
    const Configuration held = configuration_.value_or(Configuration{});
    Bytes reply = Resized(held.outMask, BytesOf(ports_.outMaskBits));
    const Bytes tristateMask = Resized(held.tristateMask, BytesOf(ports_.tristateBits));
    reply.insert(reply.end(), tristateMask.begin(), tristateMask.end());
    return reply;
}

}  // namespace usbsim
