// The pulse-width monitor: a thread that reads all counters of a device over
// and over and keeps, per counter, the last count that stood still between
// two successive readings.
#pragma once

#include <cstdint>
#include <vector>

#include "support/Thread.h"
#include "support/Win32.h"

class TCtrMonitorThread : public TThread {
public:
    // Ends the body before its fields go, then closes hListMutex. Every
    // monitor is started once it is built.
    ~TCtrMonitorThread() override;

    uint32_t DI = 0;               // the resolved index of the polled device
    HANDLE hListMutex = nullptr;   // guards MeasuredPulseWidth
    // 3 entries per block, block-major; 0: nothing measured since the last fetch.
    std::vector<uint16_t> MeasuredPulseWidth;
    uint32_t LastReadResult = 0;  // of the latest reading, guarded by hListMutex

protected:
    DWORD Run() override;
};
