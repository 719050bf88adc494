// Kernel objects that a wait can be satisfied by. Each object keeps its state
// under its own lock and keeps the threads waiting on it (a wait on several
// registers with each); whoever makes an object signalled calls
// NotifyWaiters() under its lock, which wakes only those threads. A wait on
// several objects holds all their locks at once, taken in one fixed order, so
// it sees and takes their signals in one step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "Handles.h"

namespace winapi {

// One blocked wait: woken when an object it registered with changes.
class Waiter {
public:
    // Called under the lock of the object that changed.
    void Wake();
    // Until woken since the last return, or until `deadline`; false on time-out.
    bool Block(const std::optional<std::chrono::steady_clock::time_point>& deadline);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool woken_ = false;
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

    // Guards the object's state and its list of waiters.
    std::mutex& Lock() const { return lock_; }

    // All of these are called with Lock() held, on behalf of the waiting thread.
    virtual bool IsSignalledFor(std::thread::id waiter) const = 0;
    virtual void Acquire(std::thread::id waiter) = 0;  // takes what a satisfied wait consumes
    void AddWaiter(WaiterLink& link);
    void RemoveWaiter(WaiterLink& link);
    // Under Lock(): wakes the threads waiting on this object, and only those.
    void NotifyWaiters();

private:
    mutable std::mutex lock_;
    WaiterLink* waiters_ = nullptr;
};

}  // namespace winapi
