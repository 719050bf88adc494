// Device flash: reads and writes in pieces, and sector erases.
#include "core/Flash.h"

#include <algorithm>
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

// Reads DataSize bytes in consecutive pieces of FlashPieceSize bytes (one
// empty request for 0); the first failing piece's code is the result. A piece
// that brings fewer bytes than asked ends the read, so ReceivedSize counts
// only bytes that follow each other from Address.
uint32_t ReadInPieces(uint32_t DeviceIndex, uint32_t Address, uint32_t DataSize, uint8_t* pData,
                      uint32_t& ReceivedSize) {
    ReceivedSize = 0;
    do {
        const uint32_t asked = std::min(FlashPieceSize, DataSize - ReceivedSize);
        const uint32_t address = Address + ReceivedSize;
        uint32_t received = asked;
        if (uint32_t result = VendorRequestIn(DeviceIndex, VR_Flash, FlashWordAddress(address), FlashPage(address),
                                              &received, pData + ReceivedSize))
            return result;
        ReceivedSize += received;
        if (received < asked) break;
    } while (ReceivedSize < DataSize);
    return ERROR_SUCCESS;
}

uint32_t ReadFlash(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData) {
    if (uint32_t result = RequireFlash(DeviceIndex)) return result;
    if (StartAddress >= FlashReadableSize) return ERROR_SEEK;
    uint32_t DataSize = 0;
    if (uint32_t result = ReadCallerSize(pDataSize, DataSize)) return result;
    if (DataSize > FlashReadableSize - StartAddress) return ERROR_BAD_LENGTH;
    if (uint32_t result = RequireData(pData, DataSize)) return result;
    if (DataSize != RoundDownToEven(DataSize)) {
        DataSize = RoundDownToEven(DataSize);
        if (uint32_t result = WriteCallerSize(pDataSize, DataSize)) return result;
    }
    uint32_t received = 0;
    if (uint32_t result = ReadInPieces(DeviceIndex, StartAddress, DataSize, static_cast<uint8_t*>(pData), received))
        return result;
    return WriteCallerSize(pDataSize, received);
}

}  // namespace

uint32_t WriteFlash(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, const void* pData) {
    if (uint32_t result = RequireFlash(DeviceIndex)) return result;
    if (StartAddress >= FlashWritableSize) return ERROR_SEEK;
    if (DataSize > FlashWritableSize - StartAddress) return ERROR_BAD_LENGTH;
    if (uint32_t result = RequireData(pData, DataSize)) return result;
    return WriteInPieces(StartAddress, RoundDownToEven(DataSize), pData, FlashPieceSize,
                         [&](uint32_t address, uint32_t size, const uint8_t* data) {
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
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pDataSize)) return result;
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
