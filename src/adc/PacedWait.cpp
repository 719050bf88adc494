#include "adc/PacedWait.h"

#include <thread>

namespace {

// The longest poll, and the longest wait after which the next one polls: long
// enough to span the reader's own wake-up by the device, and its jitter
// (tens of µs each on a virtual machine).
constexpr auto PollLimit = std::chrono::microseconds(100);

}  // namespace

void TPacedWait::Until(const std::function<bool()>& ready, const std::function<void()>& sleep) {
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    bool isReady = ready();
    if (LastWait_ < PollLimit) {
        while (!isReady && now - start < PollLimit) {
            std::this_thread::yield();
            isReady = ready();
            now = std::chrono::steady_clock::now();
        }
    }
    while (!isReady) {
        sleep();
        isReady = ready();
    }
    LastWait_ = std::chrono::steady_clock::now() - start;
}
