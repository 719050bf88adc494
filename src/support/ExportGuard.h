// The export boundary: every exported operation runs its body through one of
// these, so the library is started first, the slot claims the body takes end
// with it, and no C++ exception ever reaches the caller.
#pragma once

#include <cstdint>
#include <utility>

#include "core/SlotClaim.h"
#include "support/CallerMemory.h"
#include "support/Win32.h"

// Binds WinUSB and scans the devices once per process, before the first
// operation runs (on Linux already at load). A start that throws counts as
// not done: the next operation runs it again.
void EnsureLibraryStarted();

// An operation that guards its body: any exception, also one of the start,
// becomes `exceptionCode`.
template <class Body>
uint32_t GuardedExport(Body&& body, uint32_t exceptionCode = ERROR_INTERNAL_ERROR) {
    try {
        EnsureLibraryStarted();
        const OperationClaims claims;
        return std::forward<Body>(body)();
    } catch (...) {
        return exceptionCode;
    }
}

// An operation that does not guard its body: a fault in a caller's buffer
// gives 998; any other exception (out of memory, also in the start) stops here
// as 1359. Operations that return an index or a mask give `exceptionValue` for both.
template <class Body>
auto UnguardedExport(Body&& body, decltype(body()) exceptionValue = ERROR_INTERNAL_ERROR) -> decltype(body()) {
    try {
        EnsureLibraryStarted();
        const OperationClaims claims;
        return std::forward<Body>(body)();
    } catch (const CallerFault&) {
        return exceptionValue == ERROR_INTERNAL_ERROR ? ERROR_NOACCESS : exceptionValue;
    } catch (...) {
        return exceptionValue;
    }
}
