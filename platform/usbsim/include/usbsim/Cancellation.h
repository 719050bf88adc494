// Lets another thread end a host call that waits inside a simulated device:
// the call then fails with ERROR_OPERATION_ABORTED. A device that makes a
// call wait names, for the time of the wait, how to wake it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace usbsim {

class Cancellation {
public:
    // Marks the call cancelled and wakes its wait, if one runs.
    void Cancel();
    bool Cancelled() const { return cancelled_; }

    // `wake` is what Cancel calls while this scope lives. It is made and ended
    // without holding the lock that `wake` takes.
    class WakeScope {
    public:
        WakeScope(Cancellation* cancellation, std::function<void()> wake);
        ~WakeScope();
        WakeScope(const WakeScope&) = delete;
        WakeScope& operator=(const WakeScope&) = delete;

    private:
        Cancellation* cancellation_;
    };

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;  // guards wake_, and is held while it runs
    std::function<void()> wake_;
};

}  // namespace usbsim
