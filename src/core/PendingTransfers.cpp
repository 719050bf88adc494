#include "core/PendingTransfers.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/DeviceTable.h"

namespace {

// Events for overlapped calls, one per call in flight, kept for reuse.
// Process-wide rather than per thread, so that no thread-exit work pins the
// library in memory and no event is left behind by a thread that ends. The
// idle events sit in a fixed number of places taken and filled by atomic
// exchanges, so no call waits for a lock; beyond them an event is closed.
// Each thread starts its search on a cache line picked by its id, so threads
// mostly take back the event they gave and seldom touch another's line.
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
        const size_t first = FirstPlace();
        for (size_t i = 0; i < Places; ++i) {
            std::atomic<HANDLE>& place = idle_[(first + i) % Places];
            if (place.load(std::memory_order_relaxed))
                if (HANDLE event = place.exchange(nullptr, std::memory_order_acquire)) return event;
        }
        return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    void Give(HANDLE event) noexcept {
        const size_t first = FirstPlace();
        for (size_t i = 0; i < Places; ++i) {
            std::atomic<HANDLE>& place = idle_[(first + i) % Places];
            HANDLE empty = nullptr;
            if (!place.load(std::memory_order_relaxed) &&
                place.compare_exchange_strong(empty, event, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
        CloseHandle(event);
    }

private:
    static constexpr size_t Places = 256;
    static constexpr size_t PlacesPerLine = 64 / sizeof(std::atomic<HANDLE>);
    static constexpr unsigned LineBits = 5;  // Places / PlacesPerLine lines
    static_assert(PlacesPerLine << LineBits == Places);

    // The first place of a line picked by a hash of the thread's id (spread
    // also when ids are multiples of 4, as on Windows).
    static size_t FirstPlace() {
        const uint32_t line = static_cast<uint32_t>(GetCurrentThreadId() * 0x9E3779B1u) >> (32 - LineBits);
        return line * PlacesPerLine;
    }

    alignas(64) std::array<std::atomic<HANDLE>, Places> idle_{};
};

EventPool TransferEvents;

// How long a canceller waits before it tries again to reach a transfer that
// is about to go out, or has just ended.
constexpr DWORD CancelRetryMs = 1;

// The innermost scope open on this thread; a plain pointer, so no thread-exit work.
thread_local CancellableTransfers* Innermost = nullptr;

HANDLE WaitHandleOf(const SlotHandles& handles) {
    return reinterpret_cast<HANDLE>(handles.bCyUSB ? handles.Handle : handles.hWinUSBFile);
}

}  // namespace

// The transfers made known by Begin, until they end: one list per slot, each
// with its own lock, so transfers on different devices never meet on a lock.
// The open scopes are listed apart, touched only as a scope opens, closes or
// is cancelled; a transfer finds its thread's scope by a thread-local pointer.
class PendingTransfers {
public:
    // Lock held. Whether the transfer may go out; a cancel that set the slot
    // empty or the scope's mark before it took the lock is seen here.
    static bool MayStart(const PendingTransfer& transfer) {
        return transfer.lease_.Current() && !(transfer.scope_ && transfer.scope_->cancelled_);
    }

    static bool Insert(PendingTransfer& transfer) {
        transfer.scope_ = Innermost;
        SlotList& list = Slots()[transfer.lease_.Slot()];
        std::lock_guard lock(list.Lock);
        if (!MayStart(transfer)) return false;
        list.Running.push_back(&transfer);
        return true;
    }

    static void Remove(PendingTransfer& transfer) {
        SlotList& list = Slots()[transfer.lease_.Slot()];
        std::lock_guard lock(list.Lock);
        std::erase(list.Running, &transfer);
    }

    // Cancels every running transfer of the slot that `match` names. A
    // transfer whose call is not yet (or no longer) known to the system is
    // tried again shortly: it is about to go out, or about to leave the list.
    template <class Match>
    static void Cancel(uint32_t slot, Match match) {
        SlotList& list = Slots()[slot];
        for (;;) {
            bool unreached = false;
            {
                std::lock_guard lock(list.Lock);
                for (PendingTransfer* transfer : list.Running) {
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

    static void CancelOccupancy(uint32_t slot, uint64_t occupancy) {
        Cancel(slot, [&](const PendingTransfer& transfer) { return transfer.lease_.Handles().Occupancy == occupancy; });
    }

    // The mark is set before any slot's list is searched: a transfer of the
    // scope is either listed by then or sees the mark under its list's lock.
    static void CancelWorker(const TThread& worker) {
        bool open = false;
        {
            std::lock_guard lock(ScopesLock());
            for (CancellableTransfers* scope : Scopes()) {
                if (&scope->worker_ != &worker) continue;
                scope->cancelled_ = true;
                open = true;
            }
        }
        if (!open) return;
        // Only marked scopes: one the worker opened since is left alone.
        for (uint32_t slot = 0; slot < MaxDevices; ++slot)
            Cancel(slot, [&](const PendingTransfer& transfer) {
                return transfer.scope_ && transfer.scope_->cancelled_ && &transfer.scope_->worker_ == &worker;
            });
    }

    static void Open(CancellableTransfers& scope) {
        Innermost = &scope;
        std::lock_guard lock(ScopesLock());
        Scopes().push_back(&scope);
    }

    static void Close(CancellableTransfers& scope) {
        Innermost = scope.outer_;
        std::lock_guard lock(ScopesLock());
        std::erase(Scopes(), &scope);
    }

private:
    struct alignas(64) SlotList {
        std::mutex Lock;
        std::vector<PendingTransfer*> Running;
    };

    static std::array<SlotList, MaxDevices>& Slots() {
        static std::array<SlotList, MaxDevices> slots;
        return slots;
    }
    static std::mutex& ScopesLock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<CancellableTransfers*>& Scopes() {
        static std::vector<CancellableTransfers*> scopes;
        return scopes;
    }
};

CancellableTransfers::CancellableTransfers(const TThread& worker) : worker_(worker), outer_(Innermost) {
    PendingTransfers::Open(*this);
}

CancellableTransfers::~CancellableTransfers() { PendingTransfers::Close(*this); }

PendingTransfer::PendingTransfer(const SlotLease& lease)
    : lease_(lease), file_(WaitHandleOf(lease.Handles())), event_(TransferEvents.Take()) {
    overlapped_.hEvent = event_;
}

PendingTransfer::~PendingTransfer() {
    const DWORD error = GetLastError();
    if (known_) PendingTransfers::Remove(*this);
    if (event_) TransferEvents.Give(event_);
    SetLastError(error);
}

bool PendingTransfer::Begin() {
    if (!event_) return false;
    if (!PendingTransfers::Insert(*this)) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    known_ = true;
    return true;
}

BOOL PendingTransfer::Wait(DWORD& bytes) { return GetOverlappedResult(file_, &overlapped_, &bytes, TRUE); }

void CancelOccupancyTransfers(uint32_t slot, uint64_t occupancy) { PendingTransfers::CancelOccupancy(slot, occupancy); }

void CancelWorkerTransfers(const TThread& worker) { PendingTransfers::CancelWorker(worker); }
