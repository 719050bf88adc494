// Listing devices, their identity and capabilities, and index resolution.
#include <algorithm>
#include <string>
#include <vector>

#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "core/SlotClaim.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

// The most characters asked for, so that 2 × (characters + 1) fits the 16-bit length.
constexpr uint32_t MaxNameRequestChars = 32766;
constexpr uint32_t DescriptorHeaderBytes = 2;

template <class T>
void WriteIfGiven(T* pValue, const T& value) {
    if (pValue) WriteCallerValue(pValue, value);
}

// The name length in characters that the descriptor's length byte gives.
uint32_t NameLength(const std::vector<uint8_t>& reply, uint32_t received) {
    if (received < DescriptorHeaderBytes) return 0;
    const uint32_t units = reply[0] / 2;
    return units == 0 ? 0 : units - 1;
}

// The characters of the name that were received, at most `count`.
std::vector<WCHAR> NameUnits(const std::vector<uint8_t>& reply, uint32_t received, uint32_t count) {
    count = std::min(count, (received - DescriptorHeaderBytes) / 2);
    std::vector<WCHAR> units(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = DescriptorHeaderBytes + 2 * size_t{i};
        units[i] = static_cast<WCHAR>(reply[at] | (reply[at + 1] << 8));
    }
    return units;
}

// The text in the process's ANSI code page; unmappable characters become its default character.
std::string ToAnsi(const std::vector<WCHAR>& units) {
    if (units.empty()) return {};
    const int length = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(CP_ACP, 0, units.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, units.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

// Asks the product name with room for *pNameSize characters, copies what was
// received and fits to pName (no NUL) and returns the full length in *pNameSize.
uint32_t QueryProductName(uint32_t DeviceIndex, uint32_t* pNameSize, char* pName) {
    const uint32_t NameSize = ReadCallerValue(pNameSize);
    std::vector<uint8_t> reply(2 * (size_t{std::min(NameSize, MaxNameRequestChars)} + 1), 0);
    uint32_t received = static_cast<uint32_t>(reply.size());
    if (uint32_t result = RequestProductName(DeviceIndex, received, reply.data())) return result;
    received = std::min(received, static_cast<uint32_t>(reply.size()));  // never past the buffer
    const uint32_t Chars = NameLength(reply, received);
    if (Chars != 0 && pName) {
        const uint32_t Count = std::min(NameSize, Chars);
        const std::vector<WCHAR> units = NameUnits(reply, received, Count);
        const std::string text = ToAnsi(units);
        const size_t copied = std::min<size_t>(units.size(), text.size());
        if (copied != 0) WriteCallerMemory(pName, text.data(), copied);
    }
    WriteCallerValue(pNameSize, Chars);
    return ERROR_SUCCESS;
}

}  // namespace

uint32_t GetDevices(void) {
    return UnguardedExport(
        []() -> uint32_t {
            ScanDevices();
            uint32_t mask = 0;
            for (uint32_t slot = 0; slot < MaxDevices; ++slot) {
                const OperationClaims oneSlot;  // so no initialization waits for a slot counted already
                if (EnsureDeviceOpen(slot) == ERROR_SUCCESS) mask |= 1u << slot;
            }
            return mask;
        },
        0u);
}

uint32_t QueryDeviceInfo(uint32_t DeviceIndex, uint32_t* pPID, uint32_t* pNameSize, char* pName,
                         uint32_t* pDIOBytes, uint32_t* pCounters) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = CheckDeviceIndex(DeviceIndex)) return result;
        if (DeviceTable[DeviceIndex].Handle == 0) ScanDevices();
        if (uint32_t result = EnsureDeviceOpen(DeviceIndex)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        WriteIfGiven(pPID, device.PID);
        WriteIfGiven(pDIOBytes, device.DIOBytes);
        WriteIfGiven(pCounters, device.Counters);
        if (!pNameSize) return ERROR_SUCCESS;
        if (!device.bGetName) {
            WriteCallerValue(pNameSize, 0u);
            return ERROR_SUCCESS;
        }
        return QueryProductName(DeviceIndex, pNameSize, pName);
    });
}

uint32_t ResolveDeviceIndex(uint32_t DeviceIndex) {
    return UnguardedExport(
        [&]() -> uint32_t {
            const uint32_t code = CheckDeviceIndex(DeviceIndex);
            SetLastError(code);
            return code == ERROR_SUCCESS ? DeviceIndex : NoDeviceIndex;
        },
        NoDeviceIndex);
}
