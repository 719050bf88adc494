// WaitForSingleObject and WaitForMultipleObjects over the waitable objects.
#include <algorithm>
#include <array>
#include <chrono>

#include "LastError.h"
#include "Waitable.h"

namespace winapi {

// Never destroyed: threads may still wait while the process exits.
std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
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

void Waitable::NotifyWaiters() {
    for (WaiterLink* link = waiters_; link; link = link->next) link->waiter->changed.notify_one();
}

}  // namespace winapi

using namespace winapi;

namespace {

using WaitObjects = std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS>;

// Takes the signals a satisfied wait consumes; returns its WAIT_OBJECT_0 + i,
// or WAIT_TIMEOUT when the wait is not satisfied yet.
DWORD TrySatisfy(const WaitObjects& objects, DWORD count, bool waitAll, std::thread::id waiter) {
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

// The registration of one blocked wait with each of its objects, for its duration; WaitLock() held.
class Registration {
public:
    Registration(const WaitObjects& objects, DWORD count, Waiter& waiter) : objects_(objects), count_(count) {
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
    const WaitObjects& objects_;
    const DWORD count_;
    std::array<WaiterLink, MAXIMUM_WAIT_OBJECTS> links_;
};

}  // namespace

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    WaitObjects objects;
    for (DWORD i = 0; i < nCount; ++i) {
        objects[i] = std::dynamic_pointer_cast<Waitable>(FindObject(lpHandles[i]));
        if (!objects[i]) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
        // Waiting for all of one object twice is refused, as it could never be taken atomically.
        if (bWaitAll && std::find(objects.begin(), objects.begin() + i, objects[i]) != objects.begin() + i)
            return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    }

    const auto waiter = std::this_thread::get_id();
    const bool waitAll = bWaitAll != FALSE;
    std::unique_lock lock(WaitLock());
    DWORD result = TrySatisfy(objects, nCount, waitAll, waiter);
    if (result != WAIT_TIMEOUT || dwMilliseconds == 0) return result;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    Waiter blocked;
    const Registration registration(objects, nCount, blocked);
    for (;;) {
        if (dwMilliseconds == INFINITE)
            blocked.changed.wait(lock);
        else if (blocked.changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return TrySatisfy(objects, nCount, waitAll, waiter);
        result = TrySatisfy(objects, nCount, waitAll, waiter);
        if (result != WAIT_TIMEOUT) return result;
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}
