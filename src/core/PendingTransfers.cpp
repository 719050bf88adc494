#include "core/PendingTransfers.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Events for overlapped calls, one per call in flight, kept for reuse.
// Process-wide rather than per thread, so that no thread-exit work pins the
// library in memory and no event is left behind by a thread that ends. The
// idle events sit in a fixed number of places taken and filled by atomic
// exchanges, so no call waits for a lock; beyond them an event is closed.
class EventPool {
public:
    EventPool() = default;
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;
    ~EventPool() {
        for (auto& place : idle_)
            if (HANDLE event = place.exchange(nullptr)) CloseHandle(event);
    }

    // A manual-reset event, or nullptr with the last error set.
    HANDLE Take() {
        for (auto& place : idle_)
            if (place.load(std::memory_order_relaxed))
                if (HANDLE event = place.exchange(nullptr, std::memory_order_acquire)) return event;
        return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    void Give(HANDLE event) noexcept {
        for (auto& place : idle_) {
            HANDLE empty = nullptr;
            if (place.compare_exchange_strong(empty, event, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
        CloseHandle(event);
    }

private:
    static constexpr size_t Places = 128;
    std::array<std::atomic<HANDLE>, Places> idle_{};
};

EventPool TransferEvents;

// How long a canceller waits before it tries again to reach a transfer that
// is about to go out, or has just ended.
constexpr DWORD CancelRetryMs = 1;

HANDLE WaitHandleOf(const SlotHandles& handles) {
    return reinterpret_cast<HANDLE>(handles.bCyUSB ? handles.Handle : handles.hWinUSBFile);
}

}  // namespace

// The transfers made known by Begin, until they end.
class PendingTransfers {
public:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<PendingTransfer*>& Running() {
        static std::vector<PendingTransfer*> running;
        return running;
    }
    static std::vector<CancellableTransfers*>& Scopes() {
        static std::vector<CancellableTransfers*> scopes;
        return scopes;
    }

    // Lock held. The innermost scope open on the calling thread, if any; found
    // by thread id, since a thread-local variable would leave per-thread
    // storage of this module behind at its unload.
    static const CancellableTransfers* ScopeOfCallingThread() {
        const DWORD thread = GetCurrentThreadId();
        for (auto scope = Scopes().rbegin(); scope != Scopes().rend(); ++scope)
            if ((*scope)->thread_ == thread) return *scope;
        return nullptr;
    }

    // Lock held.
    static bool MayStart(const PendingTransfer& transfer) {
        return transfer.lease_.Current() && !(transfer.scope_ && transfer.scope_->cancelled_);
    }

    // Cancels every running transfer that `match` names. A transfer whose call
    // is not yet (or no longer) known to the system is tried again shortly:
    // it is about to go out, or about to leave the list.
    template <class Match>
    static void Cancel(Match match) {
        for (;;) {
            bool unreached = false;
            {
                std::lock_guard lock(Lock());
                for (PendingTransfer* transfer : Running()) {
                    if (transfer->cancelDelivered_ || !match(*transfer)) continue;
                    if (CancelIoEx(transfer->file_, &transfer->overlapped_) || GetLastError() != ERROR_NOT_FOUND)
                        transfer->cancelDelivered_ = true;
                    else
                        unreached = true;
                }
            }
            if (!unreached) return;
            Sleep(CancelRetryMs);
        }
    }

    static void CancelOccupancy(uint64_t occupancy) {
        Cancel([&](const PendingTransfer& transfer) { return transfer.lease_.Handles().Occupancy == occupancy; });
    }

    // The mark is set under the lock: a transfer of the scope is either listed or sees it.
    static void CancelWorker(const TThread& worker) {
        const CancellableTransfers* scope = nullptr;
        {
            std::lock_guard lock(Lock());
            for (CancellableTransfers* open : Scopes()) {
                if (&open->worker_ != &worker) continue;
                open->cancelled_ = true;
                scope = open;
            }
        }
        if (scope) Cancel([&](const PendingTransfer& transfer) { return transfer.scope_ == scope; });
    }

    static void Open(CancellableTransfers& scope) {
        std::lock_guard lock(Lock());
        Scopes().push_back(&scope);
    }
    static void Close(CancellableTransfers& scope) {
        std::lock_guard lock(Lock());
        std::erase(Scopes(), &scope);
    }
};

CancellableTransfers::CancellableTransfers(const TThread& worker) : worker_(worker), thread_(GetCurrentThreadId()) {
    PendingTransfers::Open(*this);
}

CancellableTransfers::~CancellableTransfers() { PendingTransfers::Close(*this); }

PendingTransfer::PendingTransfer(const SlotLease& lease)
    : lease_(lease), file_(WaitHandleOf(lease.Handles())), event_(TransferEvents.Take()) {
    overlapped_.hEvent = event_;
}

PendingTransfer::~PendingTransfer() {
    const DWORD error = GetLastError();
    if (known_) {
        std::lock_guard lock(PendingTransfers::Lock());
        std::erase(PendingTransfers::Running(), this);
    }
    if (event_) TransferEvents.Give(event_);
    SetLastError(error);
}

bool PendingTransfer::Begin() {
    if (!event_) return false;
    std::lock_guard lock(PendingTransfers::Lock());
    scope_ = PendingTransfers::ScopeOfCallingThread();
    if (!PendingTransfers::MayStart(*this)) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    PendingTransfers::Running().push_back(this);
    known_ = true;
    return true;
}

BOOL PendingTransfer::Wait(DWORD& bytes) { return GetOverlappedResult(file_, &overlapped_, &bytes, TRUE); }

void CancelOccupancyTransfers(uint64_t occupancy) { PendingTransfers::CancelOccupancy(occupancy); }

void CancelWorkerTransfers(const TThread& worker) { PendingTransfers::CancelWorker(worker); }
