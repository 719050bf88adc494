// Sleep and the performance counter, on the monotonic clock.
#include <chrono>
#include <thread>

#include <winapi/Windows.h>

namespace {
constexpr LONGLONG CounterFrequency = 10'000'000;  // ticks of 100 ns
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    // INFINITE is 0xFFFFFFFF, which taken as a plain count would end after about 49.7 days, so it
    // gets a loop that never returns.
    if (dwMilliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    using Tick = std::chrono::duration<LONGLONG, std::ratio<1, CounterFrequency>>;
    // The cast truncates to whole ticks: 1.5 ms of clock time gives 15,000, and dividing by
    // CounterFrequency gives 0.0015 s back.
    lpPerformanceCount->QuadPart =
        std::chrono::duration_cast<Tick>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    lpFrequency->QuadPart = CounterFrequency;
    return TRUE;
}
