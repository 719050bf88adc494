// The library's worker threads. A thread is created suspended and runs Run()
// once Start() is called. It holds a reference on the library module for its
// whole life, so unloading the library never unmaps code a worker still runs.
#pragma once

#include <atomic>

#include "support/Win32.h"

class TThread {
public:
    TThread();  // throws std::system_error when no thread can be created
    // Terminates and waits for the body to end. A derived class whose Run uses
    // its own members ends the thread in its own destructor first.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    // After Start: waits for the end of the thread and returns its exit value.
    DWORD WaitFor();
    // Signalled when the thread has ended.
    HANDLE Handle() const { return handle_; }

protected:
    // The body; polls Terminated() and returns the exit value.
    virtual DWORD Run() = 0;
    bool Terminated() const { return terminated_; }

private:
    static DWORD WINAPI ThreadRoutine(LPVOID parameter);
    void EndAndClose();

    HANDLE handle_ = nullptr;
    HMODULE module_ = nullptr;
    bool started_ = false;  // set by the owner before the thread runs
    std::atomic<bool> terminated_{false};
};

// Whether a worker of this module holds its module reference: from its
// creation until its thread ends. The unload then leaves the slots alone.
bool AnyWorkerAlive();
