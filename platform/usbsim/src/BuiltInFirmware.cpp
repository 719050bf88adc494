// The requests every device answers itself: descriptors, EEPROM, flash and the feature query.
#include <algorithm>

#include <usbsim/ErrorCodes.h>
#include <usbsim/SimDevice.h>

#include "ByteOrder.h"
#include "DeviceMemory.h"

namespace usbsim {
namespace {

constexpr uint8_t GetDescriptorRequest = 0x06;
constexpr uint16_t DeviceDescriptorValue = 0x0100;
constexpr uint16_t ProductNameValue = 0x0302;
constexpr uint8_t EepromRequest = 0xA2;
constexpr uint8_t FeatureQueryRequest = 0xA3;
constexpr uint8_t FlashRequest = 0xB5;
constexpr uint8_t FlashEraseRequest = 0xFC;
constexpr size_t FlashSectorSize = 0x10000;
constexpr size_t MaxStringChars = 126;  // keeps bLength within one byte

Bytes StringDescriptor(const std::u16string& text) {
    size_t chars = std::min(text.size(), MaxStringChars);
    // The length counts the two header bytes plus two per UTF-16 unit: 126 units give 254, while
    // 127 would give 256 and wrap to 0 in the byte.
    Bytes descriptor{static_cast<uint8_t>(2 + 2 * chars), 0x03};
    for (size_t i = 0; i < chars; ++i) AppendWord(descriptor, text[i]);
    return descriptor;
}

}  // namespace

Bytes SimDevice::DeviceDescriptor() const {
    // bcdUSB 2.00, class at interface level, EP0 64 bytes, iProduct 2, one configuration.
    Bytes descriptor{18, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 64};
    AppendWord(descriptor, SimulatedVendorId);
    AppendWord(descriptor, productId_);
    // Completes the 18 bytes announced in the first one: 8 + 2 + 2 + 6. The product string index 2
    // is the low byte of ProductNameValue.
    descriptor.insert(descriptor.end(), {0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    return descriptor;
}

ControlReply SimDevice::BuiltInControl(const SetupPacket& setup, const Bytes& outData) {
    std::lock_guard lock(mutex_);
    bool in = setup.bmRequestType == VendorIn;
    bool out = setup.bmRequestType == VendorOut;
    // Flash requests carry the 128 KiB page in wIndex and the word address within it in wValue.
    size_t flashAddress = (size_t{setup.wIndex} << 17) | (size_t{setup.wValue} << 1);
    switch (setup.bRequest) {
        case GetDescriptorRequest:
            if (!in && setup.bmRequestType != StandardIn) break;
            if (setup.wValue == DeviceDescriptorValue) return ControlReply::Ack(DeviceDescriptor());
            if (setup.wValue == ProductNameValue) return ControlReply::Ack(StringDescriptor(productName_));
            break;
        case EepromRequest:
            if (in) return ControlReply::Ack(ReadMemory(eeprom_, setup.wValue, setup.wLength));
            if (!out) break;
            WriteMemory(eeprom_, setup.wValue, outData);
            return ControlReply::Ack();
        case FeatureQueryRequest:
            if (in) return ControlReply::Ack(firmwareFeatureReply_);
            break;
        case FlashRequest:
            if (in) return ControlReply::Ack(ReadMemory(flash_, flashAddress, setup.wLength));
            if (!out) break;
            WriteMemory(flash_, flashAddress, outData);
            return ControlReply::Ack();
        case FlashEraseRequest:
            if (!out || setup.wIndex >= FlashSize / FlashSectorSize) break;
            std::fill_n(flash_.begin() + setup.wIndex * FlashSectorSize, FlashSectorSize, 0xFF);
            return ControlReply::Ack();
    }
    return ControlReply::Fail(error::GenFailure);
}

}  // namespace usbsim
