/*
 * Starts a scan by software once its trigger is overdue: Run polls until the limit has passed,
 * then sends the start unless EndWaiting has terminated the thread first.
 */
#include "adc/TriggerTimeout.h"

#include "adc/AdcRequests.h"
#include "core/CoreExports.h"
#include "support/PerformanceCounter.h"

// Polls every millisecond against the performance counter, not the sleeps.
DWORD TTimeoutTriggerThread::Run() {
    bTimeout = false;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // In counter ticks: at 10,000,000 per second, 250 ms gives 2,500,000.
    const int64_t limit = frequency.QuadPart * TimeoutMS / 1000;
    const int64_t start = PerformanceCounter();
    do {
        Sleep(1);
        if (Terminated()) return 0;
    } while (PerformanceCounter() - start <= limit);
    std::lock_guard lock(startLock_);
    if (Terminated()) return 0;
    GenericVendorWrite(static_cast<uint32_t>(DI), VR_ADCImmediate, 0, 0, 0, nullptr);
    bTimeout = true;
    return 0;
}

bool TTimeoutTriggerThread::EndWaiting() {
    // Waits out a start that is being sent, so bTimeout is final when read below.
    std::lock_guard lock(startLock_);
    Terminate();
    return bTimeout;
}

std::unique_ptr<TTimeoutTriggerThread> StartTimeoutTrigger(uint32_t DeviceIndex, int32_t TimeoutMS) {
    auto thread = std::make_unique<TTimeoutTriggerThread>();
    // Run reads both fields, so they are set before Start.
    thread->DI = static_cast<int32_t>(DeviceIndex);
    thread->TimeoutMS = TimeoutMS;
    thread->Start();
    return thread;
}
