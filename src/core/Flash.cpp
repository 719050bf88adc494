// Device flash: reads, writes in pieces, and sector erases.
#include "core/Flash.h"

#include <cstdint>

#include "core/CallerSize.h"
#include "core/CoreExports.h"
#include "core/PieceWrite.h"
#include "support/ExportGuard.h"

namespace {

// What the requests carry of a byte address: the word address within its
// 128 KiB page, and the page.
uint16_t FlashWordAddress(uint32_t Address) { return static_cast<uint16_t>(Address >> 1); }
// Address 0x21234 is word 0x1091A: FlashWordAddress keeps 0x091A, and the bit its cast drops comes
// back here as page 1.
uint16_t FlashPage(uint32_t Address) { return static_cast<uint16_t>(Address >> 17); }

// Subscripts DeviceTable directly and relies on FlashSectors, which first-use initialization fills
// in, so OpenDevice must have succeeded before.
uint32_t RequireFlash(uint32_t DeviceIndex) {
    return DeviceTable[DeviceIndex].FlashSectors == 0 ? ERROR_BAD_TOKEN_TYPE : ERROR_SUCCESS;
}

// Flash is addressed in 16-bit words, so bit 0 of the size is cleared: 7 becomes 6, and 1 becomes
// 0.
uint32_t RoundDownToEven(uint32_t DataSize) { return DataSize & ~1u; }

uint32_t ReadFlash(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData) {
    if (uint32_t result = RequireFlash(DeviceIndex)) return result;
    if (StartAddress >= FlashReadableSize) return ERROR_SEEK;
    uint32_t DataSize = 0;
    if (uint32_t result = ReadCallerSize(pDataSize, DataSize)) return result;
    // The check above keeps StartAddress below FlashReadableSize, so this subtraction cannot wrap.
    if (DataSize > FlashReadableSize - StartAddress) return ERROR_BAD_LENGTH;
    // The request below gets the caller's own size pointer and not the local copy, so an odd size
    // has to be corrected in the caller's memory first.
    if (DataSize != RoundDownToEven(DataSize))
        if (uint32_t result = WriteCallerSize(pDataSize, RoundDownToEven(DataSize))) return result;
    return VendorRequestIn(DeviceIndex, VR_Flash, FlashWordAddress(StartAddress), 0, pDataSize, pData);
}

}  // namespace

uint32_t WriteFlash(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, const void* pData) {
    if (uint32_t result = RequireFlash(DeviceIndex)) return result;
    if (StartAddress >= FlashWritableSize) return ERROR_SEEK;
    if (DataSize > FlashWritableSize - StartAddress) return ERROR_BAD_LENGTH;
    // A size of 10001 is cut to 10000 and goes out as 4096, 4096 and 1808 bytes. The range checks
    // ran on the size before rounding, so an odd size one past the end is still refused.
    return WriteInPieces(StartAddress, RoundDownToEven(DataSize), pData, FlashWritePiece,
                         [&](uint32_t address, uint32_t size, const uint8_t* data) {
                             // Word address and page are worked out anew for each piece, so a
                             // write from 0x1F000 moves to page 1 with its second piece, at
                             // 0x20000.
                             return VendorRequestOut(DeviceIndex, VR_Flash, FlashWordAddress(address),
                                                     FlashPage(address), size, data);
                         });
}

uint32_t EraseFlashSector(uint32_t DeviceIndex, int32_t Sector) {
    if (uint32_t result = RequireFlash(DeviceIndex)) return result;
    // With 32 sectors, 0 to 31 pass. Refusing negative numbers here also keeps the cast below from
    // turning them into large sector numbers.
    if (Sector < 0 || Sector >= DeviceTable[DeviceIndex].FlashSectors) return ERROR_SEEK;
    return VendorRequestOut(DeviceIndex, VR_FlashErase, 0, static_cast<uint16_t>(Sector), 0, nullptr);
}

uint32_t TARQEN_FlashRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        // OpenDevice takes the index by reference and replaces the sole-device and first-device
        // values with a real slot, which the table lookups in ReadFlash need.
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        return ReadFlash(DeviceIndex, StartAddress, pDataSize, pData);
    });
}

uint32_t TARQEN_FlashWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, const void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        return WriteFlash(DeviceIndex, StartAddress, DataSize, pData);
    });
}

uint32_t TARQEN_FlashEraseSector(uint32_t DeviceIndex, int32_t Sector) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        return EraseFlashSector(DeviceIndex, Sector);
    });
}
