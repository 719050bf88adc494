// A wait for something another thread provides at a steady pace. While it
// comes close together, it is first polled for a short while, so that its
// arrival finds no sleeping thread to wake; when it comes far apart the
// thread sleeps at once and costs no processor time meanwhile.
#pragma once

#include <chrono>
#include <functional>

class TPacedWait {
public:
    // Returns once `ready()` holds; `sleep()` blocks until it may hold, and
    // returns at once when it already does.
    void Until(const std::function<bool()>& ready, const std::function<void()>& sleep);

private:
    std::chrono::steady_clock::duration LastWait_ = std::chrono::steady_clock::duration::max();
};
