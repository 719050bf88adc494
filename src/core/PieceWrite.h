// A write cut into pieces of at most a given size, one request each.
#pragma once

#include <cstdint>

// Calls writePiece(address, size, data) for consecutive pieces of DataSize
// bytes at pData, each PieceSize bytes but the last; DataSize 0 still writes
// one empty piece. Stops at the first non-zero result, which is the result;
// the pieces before it stay written.
template <class WritePiece>
uint32_t WriteInPieces(uint32_t Address, uint32_t DataSize, const void* pData, uint32_t PieceSize,
                       WritePiece&& writePiece) {
    const auto* data = static_cast<const uint8_t*>(pData);
    uint32_t done = 0;
    while (DataSize - done > PieceSize) {
        if (uint32_t result = writePiece(Address + done, PieceSize, data + done)) return result;
        done += PieceSize;
    }
    return writePiece(Address + done, DataSize - done, data + done);
}
