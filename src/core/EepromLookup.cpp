// Finding a device by the contents of its custom EEPROM area. The result is
// a slot index; the last-error value tells one match (0), several (52), none
// (2) or a comparison longer than the area (24).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Eeprom.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Reads DataSize custom bytes at StartAddress of every slot; the lowest slot
// whose bytes `matches` accepts is the result.
template <class Matches>
uint32_t FindByCustomEEPROM(uint32_t StartAddress, uint32_t DataSize, Matches&& matches) {
    uint32_t Result = NoDeviceIndex;
    DWORD Code = ERROR_FILE_NOT_FOUND;
    for (uint32_t slot = 0; slot < MaxDevices; ++slot) {
        TBytes bytes(DataSize);
        uint32_t size = DataSize;
        if (CustomEEPROMRead(slot, StartAddress, &size, bytes.data()) != ERROR_SUCCESS || size != DataSize) continue;
        if (!matches(bytes)) continue;
        if (Result == NoDeviceIndex) {
            Result = slot;
            Code = ERROR_SUCCESS;
        } else {
            Code = ERROR_DUP_NAME;
        }
    }
    SetLastError(Code);
    return Result;
}

}  // namespace

uint32_t GetDeviceByEEPROMByte(uint8_t DataByte) {
    return UnguardedExport(
        [&] { return FindByCustomEEPROM(0, 1, [&](const TBytes& bytes) { return bytes[0] == DataByte; }); },
        NoDeviceIndex);
}

uint32_t GetDeviceByEEPROMData(uint32_t StartAddress, uint32_t DataSize, const void* pData) {
    return UnguardedExport(
        [&]() -> uint32_t {
            if (DataSize > CustomEEPROMSize) {
                SetLastError(ERROR_BAD_LENGTH);
                return NoDeviceIndex;
            }
            if (DataSize == 0) return ResolveDeviceIndex(FirstDeviceIndex);
            if (uint32_t result = RequirePointers(pData)) {
                SetLastError(result);
                return NoDeviceIndex;
            }
            // The caller's bytes are copied once, at the first read to compare them with.
            std::optional<TBytes> expected;
            try {
                return FindByCustomEEPROM(StartAddress, DataSize, [&](const TBytes& bytes) {
                    if (!expected) {
                        expected.emplace(DataSize);
                        ReadCallerMemory(expected->data(), pData, DataSize);
                    }
                    return bytes == *expected;
                });
            } catch (const CallerFault&) {
                SetLastError(ERROR_NOACCESS);
                return NoDeviceIndex;
            }
        },
        NoDeviceIndex);
}
