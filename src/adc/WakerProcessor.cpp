#include "adc/WakerProcessor.h"

#include <algorithm>

namespace {

// A sleep at least this long leaves the waker's processor mostly idle.
constexpr auto LongSleep = std::chrono::microseconds(200);
// A wake later than this found the waker's processor busy.
constexpr auto LateWake = std::chrono::microseconds(50);
constexpr uint32_t MostSleepsApart = 1024;

}  // namespace

void TWakerProcessor::NoteWaker() {
    WakerProcessor.store(GetCurrentProcessorNumber(), std::memory_order_relaxed);
    WakeTime.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void TWakerProcessor::Join() {
    SleepStart = Clock::now();
    if (LastSleep < LongSleep) {
        Leave();
        return;
    }
    if (SleepsToSkip != 0) {
        --SleepsToSkip;
        return;
    }
    const DWORD processor = WakerProcessor.load(std::memory_order_relaxed);
    if (processor == Joined || processor >= MaskBits) return;
    // Refused (a processor the thread may not use): it stays where it runs.
    const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
    if (previous == 0) return;
    if (Joined == NoProcessor) FreeMask = previous;
    Joined = processor;
}

void TWakerProcessor::Woken() {
    const Clock::time_point now = Clock::now();
    LastSleep = now - SleepStart;
    if (Joined == NoProcessor) return;
    const Clock::duration late(now.time_since_epoch().count() - WakeTime.load(std::memory_order_relaxed));
    if (late < LateWake) {
        SleepsApart = 0;
        return;
    }
    Leave();
    SleepsApart = std::clamp<uint32_t>(SleepsApart * 2, 1, MostSleepsApart);
    SleepsToSkip = SleepsApart;
}

void TWakerProcessor::Leave() {
    if (Joined == NoProcessor) return;
    SetThreadAffinityMask(GetCurrentThread(), FreeMask);
    Joined = NoProcessor;
}
