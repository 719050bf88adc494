// The calling thread's pseudo handle, its id and its priority.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "Handles.h"
#include "LastError.h"

using namespace winapi;

namespace {

constexpr std::array ThreadPriorities = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                                         THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                         THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                         THREAD_PRIORITY_TIME_CRITICAL};

// The calling thread's id, asked of the system once per thread (and again in
// a forked child, whose one thread has an id of its own), as cheap as on Windows.
thread_local DWORD KnownThreadId = 0;
[[maybe_unused]] const int ForkWatched = pthread_atfork(nullptr, nullptr, [] { KnownThreadId = 0; });

bool NamesThread(HANDLE handle) {
    if (handle == CurrentThreadHandle) return true;
    std::shared_ptr<Object> object = FindObject(handle);
    return object && object->GetKind() == Kind::Thread;
}

}  // namespace

HANDLE WINAPI GetCurrentThread(void) { return CurrentThreadHandle; }

DWORD WINAPI GetCurrentThreadId(void) {
    if (KnownThreadId == 0) KnownThreadId = static_cast<DWORD>(gettid());
    return KnownThreadId;
}

// A valid priority is accepted but not applied: raising it needs privileges a
// process here does not have, and nothing depends on it for correctness.
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
    if (!NamesThread(hThread)) return Fail(ERROR_INVALID_HANDLE);
    if (std::find(ThreadPriorities.begin(), ThreadPriorities.end(), nPriority) == ThreadPriorities.end())
        return Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}
