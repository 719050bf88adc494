// Bulk acquisition: a worker thread asks the device for a given number of
// samples and reads their bytes from pipe 0x86 in pieces into the caller's
// buffer while the caller polls.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/CoreExports.h"
#include "support/Thread.h"

class TADCWorker : public TThread {
public:
    // Waits for the body to end before the fields go; every worker is started.
    ~TADCWorker() override { WaitFor(); }

    // After Start: waits for the worker's request for samples to go out, and
    // returns its result; a refused one ends the worker without reading.
    uint32_t RequestResult();

    uint32_t DI = 0;
    uint32_t TargetPipe = 0;
    std::atomic<int32_t> BytesLeft{0};  // 0: idle for every busy test
    uint8_t* pTar = nullptr;  // where the next piece goes; a piece of odd length moves it by its bytes
    std::atomic<bool> bAbort{false};
    bool bHoldsClaim = false;  // on pipe 0x86, given back as it ends; a worker of 0 bytes is idle from its start

protected:
    DWORD Run() override;

private:
    static constexpr uint32_t RequestPending = ~uint32_t{0};

    // Sends the request for samples and hands its result to RequestResult;
    // true when it went out.
    bool SendRequest();
    // The loop of pieces; returns the exit value.
    DWORD Acquire();

    std::atomic<uint32_t> Request_{RequestPending};
};

// A bulk acquisition on the slot still has bytes to come.
bool BulkAcquisitionRunning(uint32_t DeviceIndex);
// FreeIdleADCWorker: core/CoreExports.h.
