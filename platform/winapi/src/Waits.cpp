// WaitForSingleObject and WaitForMultipleObjects over the waitable objects.
#include <algorithm>
#include <chrono>
#include <vector>

#include "LastError.h"
#include "Waitable.h"

namespace winapi {

// Never destroyed: threads may still wait while the process exits.
std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::condition_variable& WaitStateChanged() {
    static std::condition_variable* changed = new std::condition_variable;
    return *changed;
}

}  // namespace winapi

using namespace winapi;

namespace {

// Takes the signals a satisfied wait consumes; returns its WAIT_OBJECT_0 + i,
// or WAIT_TIMEOUT when the wait is not satisfied yet.
DWORD TrySatisfy(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, std::thread::id waiter) {
    if (waitAll) {
        for (const auto& object : objects)
            if (!object->IsSignalledFor(waiter)) return WAIT_TIMEOUT;
        for (const auto& object : objects) object->Acquire(waiter);
        return WAIT_OBJECT_0;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalledFor(waiter)) {
            objects[i]->Acquire(waiter);
            return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
    }
    return WAIT_TIMEOUT;
}

}  // namespace

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    std::vector<std::shared_ptr<Waitable>> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        auto object = std::dynamic_pointer_cast<Waitable>(FindObject(lpHandles[i]));
        if (!object) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
        // Waiting for all of one object twice is refused, as it could never be taken atomically.
        if (bWaitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
            return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
        objects.push_back(std::move(object));
    }

    const auto waiter = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    std::unique_lock lock(WaitLock());
    for (;;) {
        const DWORD result = TrySatisfy(objects, bWaitAll != FALSE, waiter);
        if (result != WAIT_TIMEOUT) return result;
        if (dwMilliseconds == INFINITE)
            WaitStateChanged().wait(lock);
        else if (std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        else
            WaitStateChanged().wait_until(lock, deadline);
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}
