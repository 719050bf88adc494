/*
 * Runs each TThread body on a system thread created suspended. The constructor also takes a module
 * reference, which the thread gives back as it ends, and Start lets the body run. AliveWorkers
 * counts threads from construction until just before that release.
 */
#include "support/Thread.h"

#include <system_error>

namespace {

// Any address inside this module names the module to GetModuleHandleExW.
const char ModuleAnchor = 0;

std::atomic<int> AliveWorkers{0};

std::system_error LastSystemError(const char* what) {
    return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

TThread::TThread() {
    // Suspended, so the routine cannot read module_ or started_ before they are set.
    handle_ = CreateThread(nullptr, 0, &TThread::ThreadRoutine, this, CREATE_SUSPENDED, nullptr);
    if (!handle_) throw LastSystemError("CreateThread");
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ModuleAnchor),
                            &module_)) {
        const std::system_error error = LastSystemError("GetModuleHandleExW");
        // module_ is still null here, so the routine returns normally and leaves AliveWorkers
        // untouched.
        EndAndClose();
        throw error;
    }
    ++AliveWorkers;
}

TThread::~TThread() { EndAndClose(); }

void TThread::Start() {
    started_ = true;
    ResumeThread(handle_);
}

DWORD TThread::WaitFor() {
    WaitForSingleObject(handle_, INFINITE);
    DWORD exitValue = 0;
    GetExitCodeThread(handle_, &exitValue);
    return exitValue;
}

// A thread never started runs no body: it only releases its module and ends.
void TThread::EndAndClose() {
    Terminate();
    if (!started_) ResumeThread(handle_);
    WaitFor();
    CloseHandle(handle_);
}

DWORD WINAPI TThread::ThreadRoutine(LPVOID parameter) {
    auto* self = static_cast<TThread*>(parameter);
    const HMODULE module = self->module_;
    DWORD exitValue = 0;
    if (self->started_) {
        try {
            exitValue = self->Run();
        } catch (...) {
            exitValue = ERROR_INTERNAL_ERROR;
        }
    }
    if (module) {
        --AliveWorkers;
        // Freeing and exiting must be one call: after a plain FreeLibrary the code to return to
        // could already be unmapped.
        FreeLibraryAndExitThread(module, exitValue);
    }
    return exitValue;
}

bool AnyWorkerAlive() { return AliveWorkers.load() > 0; }
