// Attaches simulated devices to the bus and shows what TARQEN finds on them.
#include <cinttypes>
#include <cstdio>
#include <string>

#include <TARQEN.h>
#include <usbsim/SimBus.h>

namespace {

struct DemoDevice {
    uint16_t productId;
    usbsim::Binding binding;
    const char16_t* name;
    uint64_t serialNumber;
};

constexpr DemoDevice DemoDevices[] = {
    {0x8004, usbsim::Binding::KernelDriver, u"USB-DIO-32", 0x00000000DEC0DE01},
    {0x8040, usbsim::Binding::WinUSB, u"USB-AI16-16A", 0x00000000DEC0DE02},
    {0x4002, usbsim::Binding::KernelDriver, u"USB-DA12-8A", 0x00000000DEC0DE03},
};

const char* BindingName(usbsim::Binding binding) {
    return binding == usbsim::Binding::KernelDriver ? "kernel driver" : "WinUSB";
}

void ShowDevice(const usbsim::SimDevice& device, uint64_t serialNumber) {
    uint32_t slot = GetDeviceBySerialNumber(serialNumber);
    if (slot == TARQEN_NO_DEVICE) {
        std::printf("  not found: %s\n", device.InterfacePath().c_str());
        return;
    }
    uint32_t pid = 0, dioBytes = 0, counters = 0;
    char name[64] = {};
    uint32_t nameSize = sizeof(name) - 1;
    uint32_t result = QueryDeviceInfo(slot, &pid, &nameSize, name, &dioBytes, &counters);
    if (result != 0) {
        std::printf("  slot %2" PRIu32 ": QueryDeviceInfo failed with %" PRIu32 "\n", slot, result);
        return;
    }
    std::printf("  slot %2" PRIu32 "  PID 0x%04" PRIX32 "  %-14s serial 0x%016" PRIX64 "  %" PRIu32
                " ports, %" PRIu32 " counters, via %s\n            %s\n",
                slot, pid, std::string(name, nameSize < sizeof(name) ? nameSize : sizeof(name)).c_str(),
                serialNumber, dioBytes, counters, BindingName(device.GetBinding()), device.InterfacePath().c_str());
}

}  // namespace

int main() {
    auto& bus = usbsim::SimBus::Instance();
    for (const DemoDevice& spec : DemoDevices) {
        auto device = bus.Attach(spec.productId, spec.binding);
        device->SetProductName(spec.name);
        device->SetSerialNumber(spec.serialNumber);
    }

    uint32_t mask = GetDevices();
    std::printf("TARQEN found devices in slots mask 0x%08" PRIX32 ":\n", mask);
    for (const auto& device : bus.Devices()) {
        uint64_t serial = 0;
        for (const DemoDevice& spec : DemoDevices)
            if (spec.productId == device->ProductId()) serial = spec.serialNumber;
        ShowDevice(*device, serial);
    }
    return mask == 0 ? 1 : 0;
}
