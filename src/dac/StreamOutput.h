// Streamed analog output: the stream word, the block queue's limits and the
// stream requests, shared by the stream operations and the stream worker.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/DeviceTable.h"
#include "support/Win32.h"

// Stream word, 16 bits little-endian: the value in bits 0-11 and three marks.
constexpr uint16_t DACWordValueMask = 0x0FFF;
constexpr uint16_t DACWordLastChannel = 0x2000;   // last word of a point
constexpr uint16_t DACWordEndOfFrame = 0x4000;    // last word of a frame
constexpr uint16_t DACWordEndOfStream = 0x8000;   // last word of the stream
constexpr uint8_t DACByteEndOfStream = 0x80;      // DACWordEndOfStream in a word's high byte

constexpr uint32_t DACBlockSize = 8192;           // bytes per queued block and bulk transfer
constexpr size_t DACQueueLimit = 32;              // a frame is refused while more blocks wait
constexpr uint32_t DACMaxFramePoints = 6400;
constexpr uint32_t DACMaxChannels = 8;            // words per point at most
constexpr int64_t DACPrefillBytes = 163840;       // sent before the worker starts the output
constexpr LONG DACSemaphoreMaximum = 65535;

constexpr double DACStreamBaseClockHz = 12000000.0;

// One-shot waveform: fewer samples than the limit, sent in pieces.
constexpr uint32_t DACProcessSampleLimit = 131072;
constexpr uint32_t DACProcessPieceSamples = 15872;  // 31744 bytes per bulk transfer

// Stream requests, all host to device without a data stage except VR_SetClocks.
constexpr uint8_t VR_DACStreamControl = 0xB0;
constexpr uint16_t DACStreamReset = 0x80;      // wValue: prepare a new stream
constexpr uint16_t DACStreamGo = 0x01;         // wValue: start the output
constexpr uint16_t DACStreamInterlock = 0x20;  // wValue: interlock on (0x00: off)
constexpr uint8_t VR_DACStreamSetup = 0xB1;
constexpr uint8_t VR_DACStreamDivisor = 0xB2;  // wIndex: CtrDivisor

// StreamClockBlock: flags byte, oscillator word high byte first, a second word 0.
constexpr uint32_t StreamClockBlockSize = 5;

// The prologue plus the stream capability test (1349); on 0 DeviceIndex
// holds the resolved, initialized slot.
uint32_t OpenStreamDevice(uint32_t& DeviceIndex);

// Computes CtrDivisor from *pClockHz, writes the rate it gives back to
// *pClockHz and sends it with VR_DACStreamDivisor.
uint32_t SendStreamDivisor(uint32_t DeviceIndex, double* pClockHz);

// The lock of the slot's queue, held for the object's life: a lock of the
// process's own, not a kernel object, as it is taken once a block. Its holders
// keep it for a moment only, so a thread that finds it held tries again a few
// times before it sleeps: a sleep and a wake-up cost far more than the hold.
class TDACDataLock {
public:
    explicit TDACDataLock(const TDeviceData& device);
    ~TDACDataLock() { mutex_.unlock(); }
    TDACDataLock(const TDACDataLock&) = delete;
    TDACDataLock& operator=(const TDACDataLock&) = delete;

private:
    std::mutex& mutex_;
};

// Starts the output of the slot's stream: 183 when it was started already,
// else the request's code; on 0 bDACStarted is set. Tests no open stream, so
// that the worker starts it also while a close waits for the worker to end.
uint32_t SendStreamStart(uint32_t DeviceIndex);

// Wakes the worker from its wait on hDACDataSem (or keeps its next wait from blocking).
void WakeDACWorker(const TDeviceData& device);
