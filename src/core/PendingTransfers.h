// Transfers in flight, known while they run so that another thread can
// cancel them: a cancelled transfer fails at once with 995
// (ERROR_OPERATION_ABORTED), which never marks a device lost.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/SlotAccess.h"
#include "support/Win32.h"

class TThread;

// While this lives on a worker's own thread, the transfers the worker runs can
// be cancelled from another thread with CancelWorkerTransfers; once they are,
// every transfer the worker starts until the scope ends fails at once, so a
// cancel that comes between two transfers is not lost.
class CancellableTransfers {
public:
    explicit CancellableTransfers(const TThread& worker);
    ~CancellableTransfers();
    CancellableTransfers(const CancellableTransfers&) = delete;
    CancellableTransfers& operator=(const CancellableTransfers&) = delete;

private:
    friend class PendingTransfers;

    const TThread& worker_;
    CancellableTransfers* const outer_;  // the scope this one is nested in on the same thread
    std::atomic<bool> cancelled_{false};
};

// One overlapped call on leased handles, from its start to its end.
class PendingTransfer {
public:
    explicit PendingTransfer(const SlotLease& lease);
    ~PendingTransfer();  // keeps the transfer's last error
    PendingTransfer(const PendingTransfer&) = delete;
    PendingTransfer& operator=(const PendingTransfer&) = delete;

    // Makes the transfer known; false with the last error set when it must not
    // go out: 995 when it was cancelled already (its slot was emptied, or the
    // transfers of its worker's scope were cancelled), or no event could be made.
    bool Begin();
    OVERLAPPED* Overlapped() { return &overlapped_; }
    // Waits for the end of the call issued with Overlapped().
    BOOL Wait(DWORD& bytes);

private:
    friend class PendingTransfers;

    const SlotLease& lease_;
    const HANDLE file_;          // the driver handle, or the file under a WinUSB interface
    const CancellableTransfers* scope_ = nullptr;  // of the worker that runs it, if any; set by Begin
    HANDLE event_;
    OVERLAPPED overlapped_{};
    bool known_ = false;
    bool cancelDelivered_ = false;
};

// Issues one overlapped call (`issue` given the OVERLAPPED) on the leased
// handles and waits for its end. FALSE with the last error set on failure; a
// failure that sets no error of its own leaves 31.
template <class Issue>
BOOL RunCancellableTransfer(const SlotLease& lease, Issue&& issue, DWORD& bytes) {
    PendingTransfer transfer(lease);
    if (!transfer.Begin()) return FALSE;
    SetLastError(ERROR_GEN_FAILURE);
    if (!issue(transfer.Overlapped()) && GetLastError() != ERROR_IO_PENDING) return FALSE;
    return transfer.Wait(bytes);
}

// Cancels every transfer running on the handles of one filling of a slot.
void CancelOccupancyTransfers(uint32_t slot, uint64_t occupancy);
// Cancels the transfers `worker` runs in its cancellable scope, and fails at
// once every one it starts there later; nothing when it is in none.
void CancelWorkerTransfers(const TThread& worker);
