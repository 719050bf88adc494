#include "adc/PacedWait.h"

#include <thread>

namespace {

// The longest poll, and the longest wait after which the next one polls.
constexpr auto PollLimit = std::chrono::microseconds(20);

}  // namespace

void TPacedWait::Take(HANDLE Semaphore) {
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    bool taken = false;
    if (LastWait_ < PollLimit) {
        while (!(taken = WaitForSingleObject(Semaphore, 0) == WAIT_OBJECT_0) && now - start < PollLimit) {
            std::this_thread::yield();
            now = std::chrono::steady_clock::now();
        }
    }
    if (!taken) WaitForSingleObject(Semaphore, INFINITE);
    LastWait_ = std::chrono::steady_clock::now() - start;
}
