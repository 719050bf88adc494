// Events, mutexes and semaphores.
#include <cstdint>

#include "LastError.h"
#include "Waitable.h"

using namespace winapi;

namespace {

// Set and Acquire change the state without locking; callers hold WaitLock(), as ChangeState does.
class Event : public Waitable {
public:
    static constexpr Kind ThisKind = Kind::Event;
    Event(bool manualReset, bool signalled) : Waitable(ThisKind), manualReset_(manualReset), signalled_(signalled) {}

    bool IsSignalledFor(std::thread::id) const override { return signalled_; }
    void Acquire(std::thread::id) override {
        // An auto-reset event is used up by the wait it satisfies; a manual-reset one stays
        // signalled until ResetEvent. Signals are not counted: two SetEvent calls with no wait
        // between them let one wait through.
        if (!manualReset_) signalled_ = false;
    }
    void Set(bool signalled) { signalled_ = signalled; }

private:
    const bool manualReset_;
    bool signalled_;
};

class Mutex : public Waitable {
public:
    static constexpr Kind ThisKind = Kind::Mutex;
    explicit Mutex(bool initiallyOwned) : Waitable(ThisKind) {
        // The creating thread becomes the owner at depth 1 and owes one ReleaseMutex. No lock is
        // needed, as no other thread can reach the object yet.
        if (initiallyOwned) Acquire(std::this_thread::get_id());
    }

    // The owner sees its own mutex as signalled, so it can take it again without deadlocking on
    // itself.
    bool IsSignalledFor(std::thread::id waiter) const override { return depth_ == 0 || owner_ == waiter; }
    // Must follow a true IsSignalledFor for the same thread; otherwise it would overwrite another
    // thread's ownership.
    void Acquire(std::thread::id waiter) override {
        owner_ = waiter;
        ++depth_;
    }
    // False when `releaser` does not own the mutex.
    bool Release(std::thread::id releaser) {
        if (depth_ == 0 || owner_ != releaser) return false;
        // Ownership ends with the outermost release. After two acquisitions the first release
        // leaves depth 1 and the same owner; the second frees the mutex.
        if (--depth_ == 0) owner_ = {};
        return true;
    }

private:
    std::thread::id owner_;
    uint32_t depth_ = 0;  // recursive acquisitions by the owner
};

// Keeps 0 <= count_ <= maximum_. CreateSemaphoreW checks the starting values, Release guards the
// upper bound, and Acquire relies on IsSignalledFor having been true to stay above zero.
class Semaphore : public Waitable {
public:
    static constexpr Kind ThisKind = Kind::Semaphore;
    Semaphore(LONG count, LONG maximum) : Waitable(ThisKind), count_(count), maximum_(maximum) {}

    bool IsSignalledFor(std::thread::id) const override { return count_ > 0; }
    void Acquire(std::thread::id) override { --count_; }
    // False, changing nothing, when the count would pass the maximum.
    bool Release(LONG releaseCount, LONG& previousCount) {
        // Comparing with the room left avoids the overflow that adding first could cause. With
        // count 3 and maximum 5, releasing 2 gives 5 and reports 3 as the previous count;
        // releasing 3 fails, since 3 > 2.
        if (releaseCount > maximum_ - count_) return false;
        previousCount = count_;
        count_ += releaseCount;
        return true;
    }

private:
    LONG count_;
    const LONG maximum_;
};

// Named objects are not supported; a successful create clears the last error
// as Windows does for a new object.
HANDLE CreateUnnamed(LPCWSTR name, std::shared_ptr<Object> object) {
    if (name) return Fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
    SetLastError(ERROR_SUCCESS);
    return InsertObject(std::move(object));
}

// Runs `change` on the object of `handle` under its lock and wakes the
// threads waiting on it; ERROR_INVALID_HANDLE when the handle names no object
// of kind T. `change` returns 0 or the error to fail with.
template <class T, class Change>
BOOL ChangeState(HANDLE handle, Change&& change) {
    std::shared_ptr<T> object = FindObjectAs<T>(handle);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    DWORD error;
    {
        Wakes wakes;
        std::lock_guard lock(object->Lock());
        error = change(*object);
        if (error == ERROR_SUCCESS) object->NotifyWaiters(wakes);
    }
    if (error != ERROR_SUCCESS) return Fail(error);
    return TRUE;
}

}  // namespace

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    return CreateUnnamed(lpName, std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    return ChangeState<Event>(hEvent, [](Event& event) {
        event.Set(true);
        return ERROR_SUCCESS;
    });
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    return ChangeState<Event>(hEvent, [](Event& event) {
        event.Set(false);
        return ERROR_SUCCESS;
    });
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    // The mutex is built before the name is checked; when a name makes the create fail, the object
    // is simply dropped.
    return CreateUnnamed(lpName, std::make_shared<Mutex>(bInitialOwner != FALSE));
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    return ChangeState<Mutex>(hMutex, [](Mutex& mutex) {
        return mutex.Release(std::this_thread::get_id()) ? ERROR_SUCCESS : ERROR_NOT_OWNER;
    });
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount)
        return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    return CreateUnnamed(lpName, std::make_shared<Semaphore>(lInitialCount, lMaximumCount));
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount) {
    // Release only checks the upper bound, so a negative count would pass there and lower the
    // semaphore.
    if (lReleaseCount <= 0) return Fail(ERROR_INVALID_PARAMETER);
    LONG previousCount = 0;
    if (!ChangeState<Semaphore>(hSemaphore, [&](Semaphore& semaphore) {
            return semaphore.Release(lReleaseCount, previousCount) ? ERROR_SUCCESS : ERROR_TOO_MANY_POSTS;
        }))
        return FALSE;
    // Written only on success; a failed release leaves the caller's variable as it was.
    if (lpPreviousCount) *lpPreviousCount = previousCount;
    return TRUE;
}
