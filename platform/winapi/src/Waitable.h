// Kernel objects that a wait can be satisfied by. Each object keeps its state
// under its own lock and keeps the threads waiting on it (a wait on several
// registers with each); whoever makes an object signalled calls
// NotifyWaiters() under its lock, which wakes only those threads. A wait on
// several objects holds all their locks at once, taken in one fixed order, so
// it sees and takes their signals in one step.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "Handles.h"

namespace winapi {

// One blocked wait: woken when an object it registered with changes. Its
// word tells whether the thread sleeps on it, so that a mark made while the
// thread still runs needs no system call to wake it.
class Waiter {
public:
    // Under the lock of the object that changed; true when the thread sleeps
    // on its word and must be woken.
    bool Mark() { return state_.exchange(Marked, std::memory_order_release) == Sleeping; }
    // Until marked since the last return, or until `deadline`; false on time-out.
    bool Block(const std::optional<std::chrono::steady_clock::time_point>& deadline);

private:
    friend class Wakes;
    enum : uint32_t { Idle = 0, Marked = 1, Sleeping = 2 };
    std::atomic<uint32_t> state_{Idle};
};

// The waiters a change marked, woken once the changed object's lock is
// released, so that a woken thread does not find it still held. A waiter may
// have gone by then: waking its word is harmless, as a blocked waiter always
// looks at its mark again. Declared before the lock is taken.
class Wakes {
public:
    Wakes() = default;
    ~Wakes();
    Wakes(const Wakes&) = delete;
    Wakes& operator=(const Wakes&) = delete;

    // Under the object's lock: marks `waiter`; a sleeping one is woken later, or at once when the list is full.
    void Add(Waiter& waiter);

private:
    static constexpr size_t Capacity = 8;
    std::array<std::atomic<uint32_t>*, Capacity> words_;
    size_t count_ = 0;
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
    // Under Lock(): the threads waiting on this object, and only those, go to `wakes`.
    void NotifyWaiters(Wakes& wakes);

private:
    mutable std::mutex lock_;
    WaiterLink* waiters_ = nullptr;
};

}  // namespace winapi
