// Events, mutexes, semaphores and the two waits, with real threads.
#include <array>
#include <vector>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

// Closes the handles a test made, whatever way it ends.
class OwnedHandles {
public:
    // Records the handle and returns it, so a test can create and register an object in one
    // expression. A null handle is a non-fatal failure here because gtest's ASSERT macros cannot
    // be used in a function that returns a value; the test goes on with the null.
    HANDLE Keep(HANDLE handle) {
        EXPECT_NE(handle, nullptr);
        handles_.push_back(handle);
        return handle;
    }
    ~OwnedHandles() {
        for (HANDLE handle : handles_) CloseHandle(handle);
    }

private:
    std::vector<HANDLE> handles_;
};

TEST(Events, ManualResetStaysSignalledAutoResetWakesOneWait) {
    OwnedHandles h;
    HANDLE manual = h.Keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE automatic = h.Keep(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    // A wait of 0 ms polls: it takes the signal if there is one and otherwise returns WAIT_TIMEOUT
    // at once. The second poll of each event tells the two kinds apart, since the first poll has
    // already reset the automatic one.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
}

TEST(Events, SetEventWakesAWaitOnAnotherThread) {
    OwnedHandles h;
    HANDLE event = h.Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // No handshake is needed before SetEvent. If the signal comes before the thread has begun to
    // wait, the auto-reset event stays set until that wait takes it, so both orders end in
    // WAIT_OBJECT_0.
    auto waiter = RunOnThread([event] { return WaitForSingleObject(event, INFINITE); });
    ASSERT_TRUE(SetEvent(event));
    // The wait itself is INFINITE, so the bounded Ready is what turns a lost wake-up into a
    // failure. It must come before get(), which would block without limit.
    ASSERT_TRUE(Ready(waiter));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the woken wait took the signal
}

TEST(Events, NamedObjectsAreNotSupported) {
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"name"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Mutexes, OwnerReentersAndMustReleaseAsOftenAsItAcquired) {
    OwnedHandles h;
    // The TRUE makes the creating thread the owner at depth 1. The depth then goes to 2 with the
    // wait, to 1 and 0 with the two releases, and the third release is refused.
    HANDLE mutex = h.Keep(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // depth 2
    // The poll has to come from another thread, because one from this thread would succeed and
    // only add to the depth.
    auto otherWhileOwned = RunOnThread([mutex] { return WaitForSingleObject(mutex, 0); });
    ASSERT_TRUE(Ready(otherWhileOwned));
    EXPECT_EQ(otherWhileOwned.get(), WAIT_TIMEOUT);

    ASSERT_TRUE(ReleaseMutex(mutex));
    // One release out of two leaves the depth at 1, so the mutex is still closed to others.
    auto otherStillOwned = RunOnThread([mutex] { return WaitForSingleObject(mutex, 0); });
    ASSERT_TRUE(Ready(otherStillOwned));
    EXPECT_EQ(otherStillOwned.get(), WAIT_TIMEOUT);

    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    auto otherTakes = RunOnThread([mutex] {
        const DWORD wait = WaitForSingleObject(mutex, 0);
        // A mutex belongs to the thread that acquired it, so the release must happen here, before
        // the thread ends. The wait result is stored first because the order in which the
        // arguments of a call are evaluated is not fixed.
        return std::pair(wait, ReleaseMutex(mutex));
    });
    ASSERT_TRUE(Ready(otherTakes));
    EXPECT_EQ(otherTakes.get(), std::pair(WAIT_OBJECT_0, TRUE));
}

TEST(Mutexes, OnlyTheOwnerMayRelease) {
    OwnedHandles h;
    HANDLE mutex = h.Keep(CreateMutexW(nullptr, TRUE, nullptr));
    auto other = RunOnThread([mutex] {
        // The last error is kept per thread, so it is read on the thread whose release failed and
        // travels back with the result. The release is a statement of its own so that it surely
        // precedes GetLastError.
        const BOOL released = ReleaseMutex(mutex);
        return std::pair(released, GetLastError());
    });
    ASSERT_TRUE(Ready(other));
    EXPECT_EQ(other.get(), std::pair(FALSE, ERROR_NOT_OWNER));
    // The refused release from the other thread has not touched the ownership, so the owner's own
    // release still succeeds.
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Mutexes, ReleaseWakesAWaiter) {
    OwnedHandles h;
    HANDLE mutex = h.Keep(CreateMutexW(nullptr, TRUE, nullptr));
    // Whether the thread is already blocked or only arrives after the release below, its wait must
    // acquire the mutex; it then gives it back as the new owner.
    auto waiter = RunOnThread([mutex] {
        const DWORD wait = WaitForSingleObject(mutex, HangLimitMs);
        return std::pair(wait, ReleaseMutex(mutex));
    });
    ASSERT_TRUE(ReleaseMutex(mutex));
    ASSERT_TRUE(Ready(waiter));
    EXPECT_EQ(waiter.get(), std::pair(WAIT_OBJECT_0, TRUE));
}

TEST(Semaphores, CountsDownAndRefusesToPassItsMaximum) {
    OwnedHandles h;
    // Starts at 1 of at most 2. The first release reports the old count 1 and fills the semaphore
    // to 2, so the next one has no room.
    HANDLE semaphore = h.Keep(CreateSemaphoreW(nullptr, 1, 2, nullptr));
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    // Reset to a value no count can have, which shows that a refused release does not write the
    // previous count.
    previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -1);
    // Two polls succeed and the third times out, so the count was exactly 2 and the refused
    // release added nothing.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    // A release of more than the room left changes nothing.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 3, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    // The count was 0 and the maximum is 2. Had the refused release of 3 been applied in part,
    // this poll would succeed.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(Semaphores, InvalidCountsAreRefused) {
    struct Case {
        LONG initial, maximum;
    };
    // A maximum of 0, a negative initial count, and an initial count above the maximum.
    for (const Case c : {Case{0, 0}, Case{-1, 1}, Case{2, 1}}) {
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    OwnedHandles h;
    HANDLE semaphore = h.Keep(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    // There is room for one more here, so it is the release count of 0 itself that is refused.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Waits, WrongObjectsAndCountsFail) {
    OwnedHandles h;
    // Signalled and manual-reset, so it stays ready throughout: each failure below comes from the
    // arguments and not from an object that is not signalled.
    HANDLE event = h.Keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    const HANDLE twice[] = {event, event};
    const HANDLE withBad[] = {event, nullptr};
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    };
    // The case with 65 handles passes an array of two, so it relies on the count being refused
    // before the array is read. In the last case the good handle comes first and is signalled, yet
    // the bad one after it still fails the whole wait.
    for (const Case& c : {Case{"no handles", 0, twice, FALSE, ERROR_INVALID_PARAMETER},
                          Case{"more than 64", MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, ERROR_INVALID_PARAMETER},
                          Case{"one object twice for all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
                          Case{"a bad handle", 2, withBad, FALSE, ERROR_INVALID_HANDLE}}) {
        // Cleared for each case, because several expect the same error and a code left by the
        // previous case would otherwise pass for this one.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Waiting for any of one object twice is allowed.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Waits, AnyReportsTheFirstSignalledAndTakesOnlyIt) {
    OwnedHandles h;
    HANDLE first = h.Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE second = h.Keep(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE third = h.Keep(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    const HANDLE all[] = {first, second, third};
    // Index 1 is the lowest one signalled. The wait resets that event alone, so the next call
    // finds index 2 and the third finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Waits, AllTakesNothingUntilEveryObjectIsSignalled) {
    OwnedHandles h;
    HANDLE event = h.Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE semaphore = h.Keep(CreateSemaphoreW(nullptr, 1, 1, nullptr));
    const std::array<HANDLE, 2> both = {event, semaphore};
    // The semaphore is ready but the event is not. A wait that took objects one by one would use
    // up the semaphore's count before it failed.
    EXPECT_EQ(WaitForMultipleObjects(2, both.data(), TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);  // the failed wait left its count
    // Puts back the count that the poll above took, so that only the event is missing for the
    // blocked wait below.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));

    auto waiter = RunOnThread([both] { return WaitForMultipleObjects(2, both.data(), TRUE, INFINITE); });
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(Ready(waiter));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    // Both polls time out because the completed wait reset the event and took the semaphore's one
    // count.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(Waits, ABlockedWaitOnSeveralObjectsEndsByAnyOfThem) {
    OwnedHandles h;
    for (DWORD signalled = 0; signalled < 3; ++signalled) {
        // Each pass makes fresh objects, so no signal is carried over from the pass before. The
        // array is copied into the thread's lambda, while the handles stay open until the test
        // ends.
        const std::array<HANDLE, 3> objects = {h.Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                                               h.Keep(CreateSemaphoreW(nullptr, 0, 1, nullptr)),
                                               h.Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
        auto waiter = RunOnThread([objects] { return WaitForMultipleObjects(3, objects.data(), FALSE, INFINITE); });
        // Index 1 is the semaphore, which is signalled by a release; the other two are events. The
        // index chosen here must come back as the wait's result.
        ASSERT_TRUE(signalled == 1 ? ReleaseSemaphore(objects[1], 1, nullptr) : SetEvent(objects[signalled]));
        ASSERT_TRUE(Ready(waiter)) << signalled;
        EXPECT_EQ(waiter.get(), WAIT_OBJECT_0 + signalled);
    }
}

// Several waits on one object and waits on others: each object's release ends
// the waits on it, whichever registered first.
TEST(Waits, EachReleaseEndsTheWaitsOnItsObject) {
    OwnedHandles h;
    constexpr int Waiters = 12;  // more than one release wakes once it has let go of the object's lock
    HANDLE shared = h.Keep(CreateSemaphoreW(nullptr, 0, Waiters, nullptr));
    std::vector<HANDLE> own;
    std::vector<std::future<DWORD>> onShared, onOwn;
    for (int i = 0; i < Waiters; ++i) {
        own.push_back(h.Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
        onShared.push_back(RunOnThread([shared] { return WaitForSingleObject(shared, HangLimitMs); }));
        onOwn.push_back(RunOnThread([event = own.back()] { return WaitForSingleObject(event, HangLimitMs); }));
    }
    // Sets the events in the reverse of the order in which their waits were started, while the
    // waits on the shared semaphore are still unsatisfied.
    for (int i = Waiters; i-- > 0;) ASSERT_TRUE(SetEvent(own[i]));
    for (auto& waiter : onOwn) {
        ASSERT_TRUE(Ready(waiter));
        EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    }
    // A single release hands out all 12 counts, one for each waiter, which is also the semaphore's
    // maximum.
    ASSERT_TRUE(ReleaseSemaphore(shared, Waiters, nullptr));
    for (auto& waiter : onShared) {
        ASSERT_TRUE(Ready(waiter));
        EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    }
}

TEST(Waits, ATimedWaitEndsWithTimeout) {
    OwnedHandles h;
    HANDLE event = h.Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
}

TEST(Waits, ManySetsAndWaitsAcrossThreadsLoseNoSignal) {
    OwnedHandles h;
    // The maximum of 1000 is above the 200 posts, so no release is refused even if the consumer
    // has taken nothing yet.
    HANDLE semaphore = h.Keep(CreateSemaphoreW(nullptr, 0, 1000, nullptr));
    constexpr int Posts = 200;
    // Stops at the first wait that does not succeed, so a lost post shows up as a total below 200
    // and not as a hang.
    auto consumer = RunOnThread([semaphore] {
        int taken = 0;
        while (taken < Posts && WaitForSingleObject(semaphore, HangLimitMs) == WAIT_OBJECT_0) ++taken;
        return taken;
    });
    for (int i = 0; i < Posts; ++i) ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    ASSERT_TRUE(Ready(consumer));
    EXPECT_EQ(consumer.get(), Posts);
}

// Each side sets the other's event and then sleeps on its own, so every set
// meets a thread that is just going to sleep or already asleep.
TEST(Waits, APingPongOfTwoThreadsLosesNoWakeUp) {
    OwnedHandles h;
    HANDLE ping = h.Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE pong = h.Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    constexpr int Rounds = 2000;
    // One round is ping set, ping taken, pong set, pong taken. Neither side sets its event again
    // before the answer has come, so an auto-reset event never has to hold two signals, and one
    // lost wake-up leaves both counts short of 2000.
    auto partner = RunOnThread([ping, pong] {
        int answered = 0;
        while (answered < Rounds && WaitForSingleObject(ping, HangLimitMs) == WAIT_OBJECT_0 && SetEvent(pong))
            ++answered;
        return answered;
    });
    int rounds = 0;
    while (rounds < Rounds && SetEvent(ping) && WaitForSingleObject(pong, HangLimitMs) == WAIT_OBJECT_0) ++rounds;
    EXPECT_EQ(rounds, Rounds);
    ASSERT_TRUE(Ready(partner));
    EXPECT_EQ(partner.get(), Rounds);
}

}  // namespace
}  // namespace winapi::test
