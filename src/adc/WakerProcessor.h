// Keeps a thread that another thread wakes, while it sleeps long between
// wakes, on the processor its waker runs on: when the waker goes to wait right
// after the wake, the woken thread runs there at once, and no second, idle
// processor has to be woken for it (on a virtual machine that costs tens of µs
// of processor time per wake). Short sleeps mean a waker busy between wakes, so
// the thread then runs wherever the system puts it; so it does after a wake
// that came late (the waker's processor was busy), for twice as many sleeps
// each time that happens again, and once it falls behind.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

#include "support/Win32.h"

class TWakerProcessor {
public:
    // The waker's side, right before a wake: where and when.
    void NoteWaker();
    // The woken thread's side, before it sleeps: onto the waker's processor
    // after a long sleep, else back onto its own.
    void Join();
    // The woken thread's side, once woken: a late wake ends the join.
    void Woken();
    // The woken thread's side: back onto the processors it had; also before it ends.
    void Leave();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr DWORD NoProcessor = ~DWORD{0};
    static constexpr DWORD MaskBits = sizeof(DWORD_PTR) * CHAR_BIT;

    std::atomic<DWORD> WakerProcessor{NoProcessor};
    std::atomic<Clock::rep> WakeTime{0};
    DWORD Joined = NoProcessor;  // the woken thread's fields from here on
    DWORD_PTR FreeMask = 0;      // its processors before it joined
    Clock::time_point SleepStart;
    Clock::duration LastSleep{0};
    uint32_t SleepsApart = 0;    // after the last late wake
    uint32_t SleepsToSkip = 0;   // before the next join
};
