// Attaches simulated devices to the bus and shows what TARQEN finds on them.
#include <cinttypes>
#include <cstdio>
#include <string>

#include <TARQEN.h>
#include <usbsim/SimBus.h>
#include <usbsim/models/DigitalPorts.h>

namespace {

// One row of the demo: how to attach a device and the serial number by which to find it again.
struct DemoDevice {
    uint16_t productId;
    usbsim::Binding binding;
    const char16_t* name;
    uint64_t serialNumber;
};

// Product IDs must differ between rows, since main uses them to get from a device back to its
// serial number. The first row must be the digital board, because main passes it to
// ShowDigitalPorts.
constexpr DemoDevice DemoDevices[] = {
    {0x8004, usbsim::Binding::KernelDriver, u"TARQEN DIO-32", 0x00000000DEC0DE01},
    {0x8040, usbsim::Binding::WinUSB, u"TARQEN AI-16", 0x00000000DEC0DE02},
    {0x4002, usbsim::Binding::KernelDriver, u"TARQEN AO-8", 0x00000000DEC0DE03},
};

const char* BindingName(usbsim::Binding binding) {
    return binding == usbsim::Binding::KernelDriver ? "kernel driver" : "WinUSB";
}

// Prints one device as the library sees it, starting from the serial number alone; the simulated
// device supplies just the path and binding.
void ShowDevice(const usbsim::SimDevice& device, uint64_t serialNumber) {
    uint32_t slot = GetDeviceBySerialNumber(serialNumber);
    if (slot == TARQEN_NO_DEVICE) {
        std::printf("  not found: %s\n", device.InterfacePath().c_str());
        return;
    }
    uint32_t pid = 0, dioBytes = 0, counters = 0;
    char name[64] = {};
    // Goes in as the capacity, 63, and comes back as the name's length. The spare byte keeps the
    // zero-filled array terminated.
    uint32_t nameSize = sizeof(name) - 1;
    uint32_t result = QueryDeviceInfo(slot, &pid, &nameSize, name, &dioBytes, &counters);
    if (result != 0) {
        std::printf("  slot %2" PRIu32 ": QueryDeviceInfo failed with %" PRIu32 "\n", slot, result);
        return;
    }
    // The name's length is capped at the array size, so a reported 70 would read 64 bytes. The
    // temporary string lives until printf returns.
    std::printf("  slot %2" PRIu32 "  PID 0x%04" PRIX32 "  %-14s serial 0x%016" PRIX64 "  %" PRIu32
                " ports, %" PRIu32 " counters, via %s\n            %s\n",
                slot, pid, std::string(name, nameSize < sizeof(name) ? nameSize : sizeof(name)).c_str(),
                serialNumber, dioBytes, counters, BindingName(device.GetBinding()), device.InterfacePath().c_str());
}

// Configures every port of a board as output, writes them, sets the inputs
// the simulated board sees, and reads them back.
void ShowDigitalPorts(usbsim::SimDevice& board, uint64_t serialNumber) {
    constexpr uint32_t PortCount = 4;
    const uint32_t slot = GetDeviceBySerialNumber(serialNumber);
    uint8_t outMask[PortCount] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t outputs[PortCount] = {0x01, 0x02, 0x04, 0x08};
    uint32_t result = DIO_Configure(slot, 0, outMask, outputs);
    // Changes the last port from 0x08 to 0x80, so the printed 01 02 04 80 proves that DIO_WriteAll
    // took effect and not just DIO_Configure.
    outputs[3] = 0x80;
    // Each step runs only if the ones before it gave 0, so the result printed at the end is the
    // first error.
    if (result == 0) result = DIO_WriteAll(slot, outputs);
    // The board must carry a DigitalPortsModel, since the pointer is used directly.
    auto ports = board.GetModel<usbsim::DigitalPortsModel>();
    // Ports 0 to 3 get A0 to A3, distinct values that would reveal swapped ports. They are set
    // before the read that should see them.
    for (uint32_t port = 0; port < PortCount; ++port) ports->SetInput(port, static_cast<uint8_t>(0xA0 + port));
    uint8_t inputs[PortCount] = {};
    if (result == 0) result = DIO_ReadAll(slot, inputs);
    const usbsim::Bytes written = ports->Outputs();
    std::printf("Digital ports of slot %" PRIu32 ": wrote %02X %02X %02X %02X, read %02X %02X %02X %02X (result %" PRIu32
                ")\n",
                slot, written[0], written[1], written[2], written[3], inputs[0], inputs[1], inputs[2], inputs[3],
                result);
}

}  // namespace

int main() {
    auto& bus = usbsim::SimBus::Instance();
    for (const DemoDevice& entry : DemoDevices) {
        auto device = bus.Attach(entry.productId, entry.binding);
        device->SetProductName(entry.name);
        device->SetSerialNumber(entry.serialNumber);
    }

    // Scans after every device has its name and serial number. Bit n of the mask stands for slot
    // n.
    uint32_t mask = GetDevices();
    std::printf("TARQEN found devices in slots mask 0x%08" PRIX32 ":\n", mask);
    for (const auto& device : bus.Devices()) {
        uint64_t serial = 0;
        // The bus does not know the table, so the row is found by product ID.
        for (const DemoDevice& entry : DemoDevices)
            if (entry.productId == device->ProductId()) serial = entry.serialNumber;
        ShowDevice(*device, serial);
    }
    // Devices come in attach order, so the front one belongs to the first table row and its serial
    // number.
    ShowDigitalPorts(*bus.Devices().front(), DemoDevices[0].serialNumber);
    // The exit status reflects only whether the scan found a device; failures in later steps are
    // just printed.
    return mask == 0 ? 1 : 0;
}
