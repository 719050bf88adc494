// Kernel objects that a wait can be satisfied by. Every such object keeps its
// state under one process-wide lock, so a wait on several objects sees and
// takes their signals at once. Whoever makes an object signalled notifies
// WaitStateChanged() after releasing the lock; waiters then look again.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Handles.h"

namespace winapi {

class Waitable : public Object {
public:
    using Object::Object;

    // Both are called with WaitLock() held, on behalf of the waiting thread.
    virtual bool IsSignalledFor(std::thread::id waiter) const = 0;
    virtual void Acquire(std::thread::id waiter) = 0;  // takes what a satisfied wait consumes
};

std::mutex& WaitLock();
std::condition_variable& WaitStateChanged();

}  // namespace winapi
