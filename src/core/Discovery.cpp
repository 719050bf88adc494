// The device scan: finds the present device interfaces of both classes and
// enters each new device into the lowest free slot. It never empties a slot.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/CoreExports.h"
#include "core/DeviceGuids.h"
#include "core/SlotAccess.h"
#include "core/WinUSB.h"

namespace {

constexpr DWORD DetailHeaderSize = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// The path of one member of the set, or none when its detail cannot be read.
std::optional<std::string> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& member) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &required, nullptr);
    // A size that cannot hold the header and one character is no usable block.
    if (required < DetailHeaderSize + 1) return std::nullopt;
    std::vector<std::byte> block(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(block.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &member, detail, required, nullptr, nullptr)) return std::nullopt;
    // The path is the text after the header, up to its first NUL or the block's end.
    const auto* text = reinterpret_cast<const char*>(block.data() + DetailHeaderSize);
    return std::string(text, std::find(text, text + (required - DetailHeaderSize), '\0'));
}

// The handle CreateFileA gives for a device path, or nullptr when it fails.
HANDLE OpenDevicePath(const std::string& path, DWORD shareMode) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool PathHeld(const std::string& path) {
    for (const TDeviceData& device : DeviceTable)
        if (device.Handle != 0 && device.DevPath == path) return true;
    return false;
}

// The lowest slot without a device and not reserved for a lost one.
std::optional<uint32_t> FreeSlot() {
    for (uint32_t slot = 0; slot < MaxDevices; ++slot)
        if (DeviceTable[slot].Handle == 0 && !DeviceTable[slot].bDeviceWasHere) return slot;
    return std::nullopt;
}

uint64_t HandleValue(void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// Enters a new device; the handles go in last, so the slot is complete once occupied.
void FillSlot(uint32_t slot, const SlotHandles& handles) {
    TDeviceData& device = DeviceTable[slot];
    device.bOpen = false;
    device.bDACOpen = false;
    device.bDACClosing = false;
    InstallSlotHandles(slot, handles);
}

void ScanDriverDevices() {
    TStringArray paths;
    EnumDevicePaths(paths, DriverInterfaceGuid);
    for (const std::string& path : paths) {
        if (path.empty() || PathHeld(path)) continue;
        HANDLE file = OpenDevicePath(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!file) continue;
        const std::optional<uint32_t> slot = FreeSlot();
        if (!slot) {
            CloseHandle(file);
            return;
        }
        DeviceTable[*slot].DevPath = path;
        FillSlot(*slot, {HandleValue(file), 0, true});
    }
}

// The exclusive open refuses a device some slot already holds.
void ScanWinUSBDevices() {
    TStringArray paths;
    EnumDevicePaths(paths, WinUSBInterfaceGuid);
    for (const std::string& path : paths) {
        HANDLE file = OpenDevicePath(path, 0);
        if (!file) continue;
        WINUSB_INTERFACE_HANDLE usbInterface = nullptr;
        if (!WinUSB.Initialize(file, &usbInterface)) {
            CloseHandle(file);
            continue;
        }
        const std::optional<uint32_t> slot = FreeSlot();
        if (!slot) {
            WinUSB.Free(usbInterface);
            CloseHandle(file);
            return;
        }
        FillSlot(*slot, {HandleValue(usbInterface), HandleValue(file), false});
    }
}

}  // namespace

void EnumDevicePaths(TStringArray& Paths, const GUID& InterfaceGuid) {
    Paths.clear();
    HDEVINFO set = SetupDiGetClassDevsA(&InterfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVICE_INTERFACE_DATA member{};
    member.cbSize = sizeof(member);
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &InterfaceGuid, index, &member); ++index)
        if (std::optional<std::string> path = InterfacePath(set, member)) Paths.push_back(std::move(*path));
    SetupDiDestroyDeviceInfoList(set);
}

void ScanDevices() {
    std::lock_guard lock(TableMutex());
    ScanDriverDevices();
    if (WinUSBAvailable) ScanWinUSBDevices();
}
