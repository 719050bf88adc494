// Holds a Windows mutex for one scope.
#pragma once

#include "support/Win32.h"

class TMutexLock {
public:
    explicit TMutexLock(HANDLE mutex) : mutex_(mutex) { WaitForSingleObject(mutex_, INFINITE); }
    ~TMutexLock() { ReleaseMutex(mutex_); }
    TMutexLock(const TMutexLock&) = delete;
    TMutexLock& operator=(const TMutexLock&) = delete;

private:
    HANDLE mutex_;
};
