#include "EnvironmentDevices.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <usbsim/SimBus.h>
#include <usbsim/models/AnalogInput.h>

namespace usbsim {
namespace {

struct DeviceEntry {
    uint16_t productId = 0;
    Binding binding = Binding::KernelDriver;
    std::optional<uint64_t> serialNumber;
};

std::optional<uint64_t> ParseHex(const std::string& text, uint64_t limit) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 16);
    if (*end != '\0' || value > limit || text[0] == '-') return std::nullopt;
    return value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
    return fields;
}

std::optional<DeviceEntry> ParseEntry(const std::string& text) {
    const std::vector<std::string> fields = Split(text, ':');
    if (fields.empty() || fields.size() > 3) return std::nullopt;
    DeviceEntry entry;
    const auto productId = ParseHex(fields[0], 0xFFFF);
    if (!productId) return std::nullopt;
    entry.productId = static_cast<uint16_t>(*productId);
    if (fields.size() > 1) {
        if (fields[1] == "winusb")
            entry.binding = Binding::WinUSB;
        else if (fields[1] != "kernel")
            return std::nullopt;
    }
    if (fields.size() > 2) {
        entry.serialNumber = ParseHex(fields[2], UINT64_MAX);
        if (!entry.serialNumber) return std::nullopt;
    }
    return entry;
}

// Channel ch reads a sine wave of period 1000 samples, shifted by ch radians.
uint16_t SineCounts(uint32_t channel, uint32_t sample) {
    constexpr double Pi = 3.14159265358979323846;
    return static_cast<uint16_t>(32768.0 + 16384.0 * std::sin(2 * Pi * (sample % 1000) / 1000.0 + channel));
}

}  // namespace

void AttachEnvironmentDevices(SimBus& bus) {
    const char* value = std::getenv(DevicesVariable);
    if (!value) return;
    std::string text(value);
    for (char& c : text)
        if (c == ',') c = ' ';
    std::istringstream entries(text);
    for (std::string item; entries >> item;) {
        const auto entry = ParseEntry(item);
        if (!entry) {
            std::fprintf(stderr, "usbsim: %s: cannot read '%s', skipped\n", DevicesVariable, item.c_str());
            continue;
        }
        auto device = bus.Attach(entry->productId, entry->binding);
        device->SetSelfRunning(true);
        if (entry->serialNumber) device->SetSerialNumber(*entry->serialNumber);
        if (auto analog = device->GetModel<AnalogInputModel>()) analog->SetSampleGenerator(SineCounts);
    }
}

}  // namespace usbsim
