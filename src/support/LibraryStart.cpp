#include <mutex>

#include "core/CoreExports.h"
#include "core/WinUSB.h"
#include "support/ExportGuard.h"

void EnsureLibraryStarted() {
    static std::once_flag started;
    std::call_once(started, [] {
        BindWinUSB();
        ScanDevices();
    });
}
