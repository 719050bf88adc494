#include <atomic>
#include <mutex>

#include "core/CoreExports.h"
#include "core/WinUSB.h"
#include "support/ExportGuard.h"

namespace {

std::atomic<bool> Started{false};
std::mutex StartLock;

}  // namespace

// Not std::call_once: whether it survives an exception depends on the thread library.
void EnsureLibraryStarted() {
    if (Started.load(std::memory_order_acquire)) return;
    std::lock_guard lock(StartLock);
    if (Started.load(std::memory_order_relaxed)) return;
    BindWinUSB();
    ScanDevices();
    Started.store(true, std::memory_order_release);
}
