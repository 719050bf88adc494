// WaitForSingleObject and WaitForMultipleObjects over the waitable objects.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "LastError.h"
#include "Waitable.h"

namespace winapi {

namespace {

void WakeWord(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

bool Waiter::Block(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    timespec until{};
    if (deadline) {
        const auto sinceEpoch = deadline->time_since_epoch();  // the monotonic clock's, as the futex takes it
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
        until.tv_sec = static_cast<time_t>(seconds.count());
        until.tv_nsec = static_cast<long>(std::chrono::nanoseconds(sinceEpoch - seconds).count());
    }
    for (;;) {
        uint32_t state = Idle;
        if (!state_.compare_exchange_strong(state, Sleeping, std::memory_order_acquire)) {
            state_.store(Idle, std::memory_order_relaxed);  // marked while it ran
            return true;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return state_.exchange(Idle, std::memory_order_acquire) == Marked;
        syscall(SYS_futex, &state_, FUTEX_WAIT_BITSET_PRIVATE, Sleeping, deadline ? &until : nullptr, nullptr,
                FUTEX_BITSET_MATCH_ANY);
        if (state_.exchange(Idle, std::memory_order_acquire) == Marked) return true;
    }
}

Wakes::~Wakes() {
    for (size_t i = 0; i < count_; ++i) WakeWord(words_[i]);
}

void Wakes::Add(Waiter& waiter) {
    if (!waiter.Mark()) return;
    if (count_ == Capacity)
        WakeWord(&waiter.state_);
    else
        words_[count_++] = &waiter.state_;
}

void Waitable::AddWaiter(WaiterLink& link) {
    link.previous = nullptr;
    link.next = waiters_;
    if (waiters_) waiters_->previous = &link;
    waiters_ = &link;
}

void Waitable::RemoveWaiter(WaiterLink& link) {
    if (link.previous)
        link.previous->next = link.next;
    else
        waiters_ = link.next;
    if (link.next) link.next->previous = link.previous;
}

void Waitable::NotifyWaiters(Wakes& wakes) {
    for (WaiterLink* link = waiters_; link; link = link->next) wakes.Add(*link->waiter);
}

}  // namespace winapi

using namespace winapi;

namespace {

using WaitObject = std::shared_ptr<Waitable>;
using WaitObjects = std::array<WaitObject, MAXIMUM_WAIT_OBJECTS>;

// The waitable object of a handle, or nullptr.
WaitObject FindWaitable(HANDLE handle) {
    std::shared_ptr<Object> object = FindObject(handle);
    if (!object) return nullptr;
    switch (object->GetKind()) {
        case Kind::Event:
        case Kind::Mutex:
        case Kind::Semaphore:
        case Kind::Thread:
            return std::static_pointer_cast<Waitable>(object);
        default:
            return nullptr;
    }
}

// The locks of a wait's objects, each object once, taken in address order so
// that two waits on overlapping sets never hold one each and wait for the other.
class ObjectLocks {
public:
    ObjectLocks(const WaitObject* objects, DWORD count) {
        for (DWORD i = 0; i < count; ++i) order_[i] = objects[i].get();
        std::sort(order_.begin(), order_.begin() + count);
        distinct_ = static_cast<DWORD>(std::unique(order_.begin(), order_.begin() + count) - order_.begin());
        Lock();
    }
    ~ObjectLocks() {
        if (held_) Unlock();
    }
    ObjectLocks(const ObjectLocks&) = delete;
    ObjectLocks& operator=(const ObjectLocks&) = delete;

    void Lock() {
        for (DWORD i = 0; i < distinct_; ++i) order_[i]->Lock().lock();
        held_ = true;
    }
    void Unlock() {
        for (DWORD i = distinct_; i-- > 0;) order_[i]->Lock().unlock();
        held_ = false;
    }

private:
    std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> order_;
    DWORD distinct_ = 0;
    bool held_ = false;
};

// Takes the signals a satisfied wait consumes; returns its WAIT_OBJECT_0 + i,
// or WAIT_TIMEOUT when the wait is not satisfied yet. The objects' locks held.
DWORD TrySatisfy(const WaitObject* objects, DWORD count, bool waitAll, std::thread::id waiter) {
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i)
            if (!objects[i]->IsSignalledFor(waiter)) return WAIT_TIMEOUT;
        for (DWORD i = 0; i < count; ++i) objects[i]->Acquire(waiter);
        return WAIT_OBJECT_0;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignalledFor(waiter)) {
            objects[i]->Acquire(waiter);
            return WAIT_OBJECT_0 + i;
        }
    }
    return WAIT_TIMEOUT;
}

// The registration of one blocked wait with each of its objects, made and
// ended with the objects' locks held.
class Registration {
public:
    Registration(const WaitObject* objects, DWORD count, Waiter& waiter) : objects_(objects), count_(count) {
        for (DWORD i = 0; i < count_; ++i) {
            links_[i].waiter = &waiter;
            objects_[i]->AddWaiter(links_[i]);
        }
    }
    ~Registration() {
        for (DWORD i = 0; i < count_; ++i) objects_[i]->RemoveWaiter(links_[i]);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    const WaitObject* objects_;
    const DWORD count_;
    std::array<WaiterLink, MAXIMUM_WAIT_OBJECTS> links_;
};

// The wait on `count` objects, found and checked.
DWORD Wait(const WaitObject* objects, DWORD count, bool waitAll, DWORD milliseconds) {
    const auto waiter = std::this_thread::get_id();
    ObjectLocks locks(objects, count);
    DWORD result = TrySatisfy(objects, count, waitAll, waiter);
    if (result != WAIT_TIMEOUT || milliseconds == 0) return result;

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (milliseconds != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Waiter blocked;
    const Registration registration(objects, count, blocked);
    for (;;) {
        locks.Unlock();
        const bool woken = blocked.Block(deadline);
        locks.Lock();
        result = TrySatisfy(objects, count, waitAll, waiter);
        if (result != WAIT_TIMEOUT || !woken) return result;
    }
}

}  // namespace

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    WaitObjects objects;
    for (DWORD i = 0; i < nCount; ++i) {
        objects[i] = FindWaitable(lpHandles[i]);
        if (!objects[i]) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
        // Waiting for all of one object twice is refused, as it could never be taken atomically.
        if (bWaitAll && std::find(objects.begin(), objects.begin() + i, objects[i]) != objects.begin() + i)
            return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    }
    return Wait(objects.data(), nCount, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    const WaitObject object = FindWaitable(hHandle);
    if (!object) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    return Wait(&object, 1, false, dwMilliseconds);
}
