// Device flash: its requests and layout, and the writes and erases other
// subsystems make on a resolved device (analog-output calibration tables).
#pragma once

#include <cstdint>

constexpr uint8_t VR_Flash = 0xB5;       // IN/OUT: word address within the 128 KiB page in wValue, the page in wIndex
constexpr uint8_t VR_FlashErase = 0xFC;  // OUT: sector number in wIndex

constexpr uint32_t FlashSectorSize = 65536;
constexpr uint32_t FlashPieceSize = 4096;         // the most bytes one flash request carries
constexpr uint32_t FlashReadableSize = 0x100000;  // reads stay in the first 1 MiB
constexpr uint32_t FlashWritableSize = 0x200000;  // writes reach the whole 2 MiB

// On a resolved, initialized device: 1349 when it has no flash, 25 for an
// address or sector out of range, 24 for a size past the end, else the
// result of the requests. Writes go in pieces of FlashPieceSize bytes and
// stop at the first failing piece; an odd DataSize leaves out the last byte.
uint32_t WriteFlash(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, const void* pData);
uint32_t EraseFlashSector(uint32_t DeviceIndex, int32_t Sector);
