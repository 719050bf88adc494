// The custom EEPROM area: 256 bytes the application may use freely.
#include "core/Eeprom.h"

#include <cstdint>

#include "core/CallerSize.h"
#include "core/PieceWrite.h"
#include "support/ExportGuard.h"

namespace {

// The range checks come before anything about the device is known.
uint32_t CheckCustomStart(uint32_t StartAddress) {
    // The last valid start is 255. A start of 256 fails even when no bytes are asked for.
    return StartAddress >= CustomEEPROMSize ? ERROR_SEEK : ERROR_SUCCESS;
}

// Needs a start that CheckCustomStart accepted, because a larger one would wrap the unsigned
// subtraction and let nearly every size through. Subtracting also avoids the overflow that start
// plus size could have. From 250, 6 bytes pass and 7 give ERROR_BAD_LENGTH.
uint32_t CheckCustomLength(uint32_t StartAddress, uint32_t DataSize) {
    return DataSize > CustomEEPROMSize - StartAddress ? ERROR_BAD_LENGTH : ERROR_SUCCESS;
}

// Offsets 0 to 255 map to 0x1E00 to 0x1EFF, so the cast loses nothing for a checked address.
uint16_t CustomToEEPROMAddress(uint32_t CustomAddress) {
    return static_cast<uint16_t>(CustomEEPROMAddress + CustomAddress);
}

}  // namespace

uint32_t CustomEEPROMRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pDataSize)) return result;
        if (uint32_t result = CheckCustomStart(StartAddress)) return result;
        uint32_t DataSize = 0;
        // The range check works on this local copy of the caller's size.
        if (uint32_t result = ReadCallerSize(pDataSize, DataSize)) return result;
        if (uint32_t result = CheckCustomLength(StartAddress, DataSize)) return result;
        if (uint32_t result = RequireData(pData, DataSize)) return result;
        return GenericVendorRead(DeviceIndex, VR_EEPROM, CustomToEEPROMAddress(StartAddress), 0, pDataSize, pData);
    });
}

uint32_t CustomEEPROMWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, const void* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = CheckCustomStart(StartAddress)) return result;
        if (uint32_t result = CheckCustomLength(StartAddress, DataSize)) return result;
        if (uint32_t result = RequireData(pData, DataSize)) return result;
        // The callback's address counts from the start of the custom area, as StartAddress does,
        // so it is converted for each piece. Every piece is a vendor request of its own, and
        // nothing here undoes earlier pieces when a later one fails.
        return WriteInPieces(StartAddress, DataSize, pData, CustomEEPROMWritePiece,
                             [&](uint32_t address, uint32_t size, const uint8_t* data) {
                                 // GenericVendorWrite only reads the data it is given.
                                 return GenericVendorWrite(DeviceIndex, VR_EEPROM, CustomToEEPROMAddress(address), 0,
                                                           size, const_cast<uint8_t*>(data));
                             });
    });
}
