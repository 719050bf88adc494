// The device table: one TDeviceData slot per attached device.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/BlockQueue.h"

constexpr uint32_t MaxDevices = 32;
constexpr uint32_t SoleDeviceIndex = 0xFFFFFFFD;
constexpr uint32_t FirstDeviceIndex = 0xFFFFFFFE;
constexpr uint32_t NoDeviceIndex = 0xFFFFFFFF;
constexpr uint32_t DefaultStreamingBlockSize = 0x7C00;

// Worker threads that live in a slot; each is defined by the subsystem that starts it.
class TDACWorker;
class TCtrMonitorThread;
class TADCWorker;
class TADCContAcqWorker;
class TADCContBufWorker;

using TStringArray = std::vector<std::string>;

// Everything the library knows about one device slot. The fields that threads
// other than the caller's may read while a caller changes them are atomic.
struct TDeviceData {
    std::atomic<bool> bOpen{false};
    std::atomic<bool> bDeviceWasHere{false};
    std::atomic<uint64_t> Handle{0};
    uint64_t hWinUSBFile = 0;
    bool bCyUSB = false;
    std::string DevPath;
    uint32_t DIOBytes = 0;
    uint32_t DIOConfigBits = 0;
    std::vector<uint8_t> LastDIOData;
    uint32_t Counters = 0;
    uint32_t Tristates = 0;
    bool bGateSelectable = false;
    double RootClock = 0.0;
    uint16_t LastEventCount = 0;
    uint32_t PID = 0;
    uint16_t CtrDivisor = 0;
    bool bGetName = false;
    uint32_t ConfigBytes = 0;
    uint32_t ImmDACs = 0;
    uint32_t ImmADCs = 0;
    bool bDACBoardRange = false;
    bool bDACChannelCal = false;
    bool bDACStream = false;
    bool bDACDIOClock = false;
    int32_t DACsUsed = 0;
    std::atomic<bool> bDACOpen{false};
    std::atomic<bool> bDACClosing{false};
    std::atomic<bool> bDACAborting{false};
    std::atomic<bool> bDACStarted{false};
    TBlockQueue DACData;
    std::atomic<uint32_t> DACQueuedBlocks{0};  // DACData's size, written with it
    TStringArray DACSpareBlocks;              // blocks the worker has sent, for new frames
    bool bDACWorkerWaiting = false;           // the worker found the queue empty and waits
    uint64_t hDACDataSem = 0;
    std::string PendingDACData;
    TStringArray DACFreeBlocks;  // spare blocks the next frames fill, the frame operations' own
    TDACWorker* WorkerThread = nullptr;
    TCtrMonitorThread* CtrMonitorThread = nullptr;
    bool bADCBulk = false;
    uint32_t ADCChannels = 0;
    uint32_t ADCMUXChannels = 0;
    TADCWorker* ADCWorker = nullptr;
    std::atomic<TADCContAcqWorker*> ADCContAcqWorker{nullptr};
    std::atomic<TADCContBufWorker*> ADCContBufWorker{nullptr};
    std::atomic<uint8_t> PipeEP6InUser{0};  // the acquisition reading pipe 0x86 (adc/AcquisitionClaim)
    uint8_t RangeShift = 0;
    std::vector<uint8_t> FastITConfig;
    std::vector<uint8_t> FastITBakConfig;
    std::vector<uint8_t> QMR_FastConfig;
    std::vector<uint8_t> QMR_FastBakConfig;
    bool bDIOStream = false;
    std::atomic<bool> bDIOOpen{false};  // cleared when the slot is emptied
    bool bDIORead = false;
    std::atomic<uint32_t> StreamingBlockSize{0};  // read by the bulk-acquisition worker
    bool bDIODebounce = false;
    bool bDIOSPI = false;
    bool bSetCustomClocks = false;
    uint32_t WDGBytes = 0;
    bool bClearFIFO = false;
    int32_t FlashSectors = 0;
    std::atomic<bool> bFirmware20{false};
};

extern TDeviceData (&DeviceTable)[MaxDevices];

// Closes every slot's connections and releases the strings and arrays of
// every slot (library unload, with no worker running).
void FinalizeCoreExports();
