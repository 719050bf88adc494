// CreateThread and its kin over the system threads. A thread created
// suspended has no system thread until ResumeThread; the handle is signalled
// when the routine has returned and the module it asked to free is released.
// A system thread may run the routines of several threads, one after the
// other: each starts with the last error cleared.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <system_error>

#include "LastError.h"
#include "SystemThreads.h"
#include "Waitable.h"

using namespace winapi;

namespace {

class ThreadObject : public Waitable {
public:
    static constexpr Kind ThisKind = Kind::Thread;
    ThreadObject(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD suspendCount)
        : Waitable(ThisKind), routine_(routine), parameter_(parameter), suspendCount_(suspendCount) {}

    // Once set, the end flag is never cleared and Acquire consumes nothing, so any number of waits
    // on an ended thread succeed.
    bool IsSignalledFor(std::thread::id) const override { return ended_; }
    void Acquire(std::thread::id) override {}

    // Under Lock(): the previous suspend count; the thread runs when it reaches 0.
    DWORD Resume() {
        const DWORD previous = suspendCount_;
        if (suspendCount_ > 0) --suspendCount_;
        return previous;
    }
    // STILL_ACTIVE also covers a thread that is suspended and has not begun.
    DWORD ExitCode() const { return ended_ ? exitCode_ : STILL_ACTIVE; }

    static void Launch(const std::shared_ptr<ThreadObject>& thread) {
        RunOnSystemThread([thread] { Body(thread); });
    }

private:
    static void Body(std::shared_ptr<ThreadObject> self);

    const LPTHREAD_START_ROUTINE routine_;
    const LPVOID parameter_;
    DWORD suspendCount_;
    bool ended_ = false;
    DWORD exitCode_ = 0;
};

// What FreeLibraryAndExitThread asked of the current thread.
struct ExitRequest {
    void* module = nullptr;
    DWORD exitCode = 0;
};
// Per thread, so a request reaches the Body that runs the calling routine. A non-null module marks
// a request as pending.
thread_local ExitRequest PendingExit;

void ThreadObject::Body(std::shared_ptr<ThreadObject> self) {
    SetLastError(ERROR_SUCCESS);
    DWORD exitCode = self->routine_(self->parameter_);
    if (PendingExit.module) {
        exitCode = PendingExit.exitCode;
        dlclose(PendingExit.module);  // the routine has returned: its code may go now
        PendingExit = {};
    }
    Wakes wakes;
    std::lock_guard lock(self->Lock());
    self->exitCode_ = exitCode;
    self->ended_ = true;
    self->NotifyWaiters(wakes);
}

// False, with the last error set, when no system thread can be started.
bool TryLaunch(const std::shared_ptr<ThreadObject>& thread) {
    try {
        ThreadObject::Launch(thread);
        return true;
    } catch (const std::system_error&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
    }
}

DWORD NextThreadId() {
    // Starts at 1, so the first threads get 1, 2, 3; ids are drawn only when CreateThread's caller
    // asks for one.
    static std::atomic<DWORD> next{1};
    return next++;
}

}  // namespace

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress || (dwCreationFlags & ~CREATE_SUSPENDED) != 0)
        return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    const bool suspended = (dwCreationFlags & CREATE_SUSPENDED) != 0;
    auto thread = std::make_shared<ThreadObject>(lpStartAddress, lpParameter, suspended ? 1 : 0);
    // Launching comes before the handle is entered, so a failed start leaves nothing in the table.
    // The routine may therefore already be running, or even done, before the caller has its
    // handle.
    if (!suspended && !TryLaunch(thread)) return nullptr;
    if (lpThreadId) *lpThreadId = NextThreadId();
    return InsertObject(std::move(thread));
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
    auto thread = FindObjectAs<ThreadObject>(hThread);
    if (!thread) return Fail<DWORD>(ERROR_INVALID_HANDLE, static_cast<DWORD>(-1));
    DWORD previous;
    {
        std::lock_guard lock(thread->Lock());
        previous = thread->Resume();
    }
    if (previous == 1 && !TryLaunch(thread)) return static_cast<DWORD>(-1);
    return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto thread = FindObjectAs<ThreadObject>(hThread);
    if (!thread) return Fail(ERROR_INVALID_HANDLE);
    if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(thread->Lock());
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

// With the one accepted flag, lpModuleName is an address inside the wanted module and not a
// string.
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (dwFlags != GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS || !phModule) return Fail(ERROR_INVALID_PARAMETER);
    Dl_info info{};
    link_map* object = nullptr;
    void* module = nullptr;
    // RTLD_NOLOAD finds the module only if it is already loaded, and success adds a reference. The
    // result is a dlopen handle, not a handle-table value; the dlclose in Body can give that
    // reference back.
    if (dladdr1(lpModuleName, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) != 0 && object)
        module = dlopen(object->l_name[0] ? object->l_name : nullptr, RTLD_LAZY | RTLD_NOLOAD);  // "": the program
    *phModule = module;
    return module ? TRUE : Fail(ERROR_MOD_NOT_FOUND);
}

// Only records the request and returns. Body acts on it after the thread's routine has returned,
// and then reports this exit code in place of the routine's own result.
void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode) {
    PendingExit = {hLibModule, dwExitCode};
}
