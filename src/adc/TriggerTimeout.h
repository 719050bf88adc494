// The time-out of a triggered scan: a thread that lives for one scan and,
// when the device's trigger has not come within TimeoutMS, starts the scan
// itself with the software start the scanning caller's bulk read waits for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "support/Thread.h"

class TTimeoutTriggerThread : public TThread {
public:
    // Waits for the body to end before the fields go; every such thread is started.
    ~TTimeoutTriggerThread() override { WaitFor(); }

    int32_t DI = 0;
    int32_t TimeoutMS = 0;
    std::atomic<bool> bTimeout{false};  // set once the thread has sent the start

    // Asks the thread to end; from here on it sends no start. True when it
    // has already started the scan itself.
    bool EndWaiting();

protected:
    DWORD Run() override;

private:
    // Makes the termination test and the start one step against EndWaiting,
    // so no start goes out after the scan has ended.
    std::mutex startLock_;
};

// A started time-out thread for the scan on the resolved device.
std::unique_ptr<TTimeoutTriggerThread> StartTimeoutTrigger(uint32_t DeviceIndex, int32_t TimeoutMS);
