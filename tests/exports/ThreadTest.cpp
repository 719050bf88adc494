// TThread: created suspended, started, terminated, waited for; and the module
// reference each worker holds, so an unload never unmaps a running worker.
#include "LoadedModule.h"

namespace exports_test {
namespace {

// The exit values tell how a worker's body ended. They are compared with numbers that come out of
// the worker module, so both sides have to agree on them.
constexpr DWORD SawTerminate = 1;
constexpr DWORD RanToEnd = 2;

// Each test loads the worker module afresh and drives it through functions looked up by name,
// passing three events. A worker's body signals `running_` when it has begun and is held until the
// test sets `release_`, which lets a test act at a known point of the worker's life. `finished_`
// shows that the body got to its end. Tests that create a worker object destroy it themselves,
// because `TearDown` expects the module to be unmapped once the fixture's handle is given up.
class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module_.IsOpen()) << module_.Error(); }
    void TearDown() override {
        // The fixture's own handle would keep the module mapped, so it is given up before the
        // check. The destructor of `module_` runs later and finds a null handle, as it does after
        // a test that has unloaded already.
        module_.Unload();
        EXPECT_FALSE(IsLoaded(TARQEN_WORKER_FIXTURE_PATH)) << "the worker module is still mapped";
        for (HANDLE event : {running_, release_, finished_}) CloseHandle(event);
    }

    void* CreateWorker() {
        return module_.Get<void*(HANDLE, HANDLE, HANDLE)>("CreateGatedWorker")(running_, release_, finished_);
    }
    void Call(const char* operation, void* worker) { module_.Get<void(void*)>(operation)(worker); }
    HANDLE Handle(void* worker) { return module_.Get<HANDLE(void*)>("WorkerHandle")(worker); }
    static bool IsSignalled(HANDLE object) { return WaitForSingleObject(object, 0) == WAIT_OBJECT_0; }
    static bool BecomesSignalled(HANDLE object) { return WaitForSingleObject(object, HangLimitMs) == WAIT_OBJECT_0; }
    static DWORD ExitCode(HANDLE thread) {
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        return code;
    }

    // Starts a worker and waits until its body runs.
    void* StartWorker() {
        void* worker = CreateWorker();
        Call("StartWorker", worker);
        EXPECT_TRUE(BecomesSignalled(running_));
        return worker;
    }

    // Waits for the end of the worker, then gives WaitFor's answer.
    DWORD EndOf(void* worker) {
        // The wait on the thread handle has a time limit, so a worker that does not end is
        // reported here, ahead of the call into the module.
        EXPECT_TRUE(BecomesSignalled(Handle(worker)));
        return module_.Get<DWORD(void*)>("WaitForWorker")(worker);
    }

    TLoadedModule module_{TARQEN_WORKER_FIXTURE_PATH};
    // The events are manual-reset and start unsignalled. A wait that succeeds does not consume the
    // signal, so an event can be waited for and then queried again.
    HANDLE running_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

TEST_F(ThreadTest, StartedWorkerRunsUntilItsBodyReturnsItsExitValue) {
    void* worker = StartWorker();
    EXPECT_FALSE(IsSignalled(Handle(worker)));
    // STILL_ACTIVE is the exit code Windows gives for a thread that has not ended.
    EXPECT_EQ(ExitCode(Handle(worker)), STILL_ACTIVE);
    SetEvent(release_);
    EXPECT_EQ(EndOf(worker), RanToEnd);
    EXPECT_EQ(ExitCode(Handle(worker)), RanToEnd);
    Call("DestroyWorker", worker);
}

TEST_F(ThreadTest, RunSeesTerminate) {
    void* worker = StartWorker();
    Call("TerminateWorker", worker);
    // The release comes after the terminate request, so the body is still held when the request
    // arrives. In the opposite order it could end with RanToEnd first.
    SetEvent(release_);
    EXPECT_EQ(EndOf(worker), SawTerminate);
    Call("DestroyWorker", worker);
}

TEST_F(ThreadTest, DestroyingWaitsForTheBodyToEnd) {
    void* worker = StartWorker();
    // Destroying waits for the body, so the gate has to be open beforehand. The destroy runs on a
    // second thread, which turns an endless wait into a failed assertion.
    SetEvent(release_);
    ASSERT_TRUE(FinishesInTime([&] { Call("DestroyWorker", worker); }));
    EXPECT_TRUE(IsSignalled(finished_));
}

TEST_F(ThreadTest, WorkerNeverStartedStaysSuspendedAndEndsWithoutRunning) {
    void* worker = CreateWorker();
    // A thread that is created suspended also reports STILL_ACTIVE, so this shows only that it has
    // not ended; the unsignalled `running_` below shows that its body never ran.
    EXPECT_EQ(ExitCode(Handle(worker)), STILL_ACTIVE);
    ASSERT_TRUE(FinishesInTime([&] { Call("DestroyWorker", worker); }));
    EXPECT_FALSE(IsSignalled(running_));
}

// What the unload asks before it releases the slots' fields.
TEST_F(ThreadTest, WorkerIsAliveFromItsCreationUntilItsThreadEnds) {
    auto anyAlive = [&] { return module_.Get<bool()>("AnyWorkerAliveInModule")(); };
    EXPECT_FALSE(anyAlive());
    void* neverStarted = CreateWorker();
    EXPECT_TRUE(anyAlive());
    Call("DestroyWorker", neverStarted);
    EXPECT_FALSE(anyAlive());

    void* worker = StartWorker();
    EXPECT_TRUE(anyAlive());
    SetEvent(release_);
    EXPECT_EQ(EndOf(worker), RanToEnd);
    // The worker object still exists here. Being alive follows the thread, not the object, so the
    // answer changes before `DestroyWorker` is called.
    EXPECT_FALSE(anyAlive());
    Call("DestroyWorker", worker);
}

TEST_F(ThreadTest, RunningWorkerKeepsItsModuleLoadedPastTheUnload) {
    HANDLE thread = module_.Get<HANDLE(HANDLE, HANDLE, HANDLE)>("StartLeftRunningWorker")(running_, release_, finished_);
    ASSERT_TRUE(BecomesSignalled(running_));
    // From here on `module_` is null and no function of the module can be looked up. The test goes
    // on with the thread handle and the events alone, which do not depend on the module.
    module_.Unload();
    EXPECT_TRUE(IsLoaded(TARQEN_WORKER_FIXTURE_PATH));
    SetEvent(release_);
    ASSERT_TRUE(BecomesSignalled(thread));
    EXPECT_EQ(ExitCode(thread), RanToEnd);
    // Nothing is waited for between the end of the thread and this check, so the worker's module
    // reference must be gone by the time its handle is signalled.
    EXPECT_FALSE(IsLoaded(TARQEN_WORKER_FIXTURE_PATH));
    CloseHandle(thread);
}

}  // namespace
}  // namespace exports_test
