// The load and unload work of libtarqen.so.
#include "core/DeviceTable.h"
#include "support/ExportGuard.h"
#include "support/Thread.h"

namespace {

// A start that throws is left to the first operation, which runs it again.
__attribute__((constructor)) void LibraryLoad() {
    try {
        EnsureLibraryStarted();
    } catch (...) {
    }
}

// A worker alive here means the process is exiting under it: its fields stay.
__attribute__((destructor)) void LibraryUnload() {
    if (!AnyWorkerAlive()) FinalizeCoreExports();
}

}  // namespace
