// Digital streaming: a frame of 16-bit points moved over a bulk pipe in pieces
// of StreamingBlockSize points, paced by the two oscillator clocks.
#include <array>
#include <cstdint>
#include <cstring>

#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "core/OscillatorWord.h"
#include "core/Transfer.h"
#include "dio/Streaming.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

// The prologue plus the streaming capability test: 1349 without it.
uint32_t OpenStreamingDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bDIOStream ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

// As OpenStreamingDevice, and 2 while no stream is open.
uint32_t OpenStreamOf(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenStreamingDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bDIOOpen ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// One piece of the frame in the open stream's direction; `moved` is 0 before the call.
uint32_t TransferPiece(uint32_t DeviceIndex, uint8_t* pPiece, uint32_t size, uint32_t& moved) {
    moved = 0;
    if (DeviceTable[DeviceIndex].bDIORead) return DeviceBulkIn(DeviceIndex, PipeEP6In, pPiece, size, &moved);
    return KVO_GenericBulkOut(DeviceIndex, PipeEP2Out, pPiece, size, &moved);
}

}  // namespace

uint32_t DIO_StreamOpen(uint32_t DeviceIndex, uint32_t bIsRead) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStreamingDevice(DeviceIndex)) return result;
        TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.bDIOOpen) return ERROR_TOO_MANY_OPEN_FILES;
        // Open on the library's side even when the request fails, until DIO_StreamClose.
        device.bDIOOpen = true;
        device.bDIORead = bIsRead != 0;
        return VendorRequestOut(DeviceIndex, device.bDIORead ? VR_BulkInControl : VR_BulkOutControl, 0, 0, 0,
                                nullptr);
    });
}

uint32_t DIO_StreamSetClocks(uint32_t DeviceIndex, double* pClockAHz, double* pClockBHz) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStreamingDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pClockAHz, pClockBHz)) return result;
        std::array<uint8_t, StreamClockBlockSize> block{};
        if (ReadCallerValue(pClockBHz) == 0.0) block[0] |= StreamClockBOff;
        if (ReadCallerValue(pClockAHz) == 0.0) block[0] |= StreamClockAOff;
        // Each word is returned byte-swapped, so stored as it lies it goes high byte first.
        const uint16_t wordB = CalcOscillatorWord(pClockBHz);
        const uint16_t wordA = CalcOscillatorWord(pClockAHz);
        std::memcpy(&block[1], &wordB, sizeof wordB);
        std::memcpy(&block[3], &wordA, sizeof wordA);
        return VendorRequestOut(DeviceIndex, VR_SetClocks, 0, 0, StreamClockBlockSize, block.data());
    });
}

uint32_t DIO_StreamClose(uint32_t DeviceIndex) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStreamOf(DeviceIndex)) return result;
        DeviceTable[DeviceIndex].bDIOOpen = false;
        return ERROR_SUCCESS;
    });
}

uint32_t DIO_StreamFrame(uint32_t DeviceIndex, uint32_t FramePoints, void* pFrameData,
                         uint32_t* pBytesTransferred) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pFrameData, pBytesTransferred)) return result;
        WriteCallerValue(pBytesTransferred, 0u);
        if (uint32_t result = OpenStreamOf(DeviceIndex)) return result;
        if (FramePoints == 0 || FramePoints > MaxBulkBytes / BytesPerStreamPoint) return ERROR_INVALID_PARAMETER;
        const uint32_t blockPoints = DeviceTable[DeviceIndex].StreamingBlockSize;
        const uint32_t pieceBytes = blockPoints * BytesPerStreamPoint;
        auto* position = static_cast<uint8_t*>(pFrameData);
        uint32_t total = 0;
        uint32_t moved = 0;
        // Full pieces: a short one ends the frame with 38, its bytes counted.
        for (; FramePoints > blockPoints; FramePoints -= blockPoints, position += pieceBytes) {
            uint32_t result = TransferPiece(DeviceIndex, position, pieceBytes, moved);
            if (moved < pieceBytes) result = ERROR_HANDLE_EOF;
            total += moved;
            WriteCallerValue(pBytesTransferred, total);
            if (result) return result;
        }
        // The last piece counts only when it succeeds; its length is not checked.
        if (uint32_t result = TransferPiece(DeviceIndex, position, FramePoints * BytesPerStreamPoint, moved))
            return result;
        WriteCallerValue(pBytesTransferred, total + moved);
        return ERROR_SUCCESS;
    });
}
