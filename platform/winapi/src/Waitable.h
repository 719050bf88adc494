// Kernel objects that a wait can be satisfied by. Every such object keeps its
// state under one process-wide lock, so a wait on several objects sees and
// takes their signals at once. Each object keeps the threads waiting on it
// (a wait on several registers with each); whoever makes an object signalled
// calls NotifyWaiters() under the lock, which wakes only those threads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Handles.h"

namespace winapi {

// One blocked wait: woken when an object it registered with changes.
struct Waiter {
    std::condition_variable changed;
};

// A waiter's entry in one object's list of waiters.
struct WaiterLink {
    Waiter* waiter = nullptr;
    WaiterLink* previous = nullptr;
    WaiterLink* next = nullptr;
};

class Waitable : public Object {
public:
    using Object::Object;

    // All of these are called with WaitLock() held, on behalf of the waiting thread.
    virtual bool IsSignalledFor(std::thread::id waiter) const = 0;
    virtual void Acquire(std::thread::id waiter) = 0;  // takes what a satisfied wait consumes
    void AddWaiter(WaiterLink& link);
    void RemoveWaiter(WaiterLink& link);
    // Under WaitLock(): wakes the threads waiting on this object, and only those.
    void NotifyWaiters();

private:
    WaiterLink* waiters_ = nullptr;
};

std::mutex& WaitLock();

}  // namespace winapi
