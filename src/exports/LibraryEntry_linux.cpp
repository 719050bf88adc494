// The load and unload work of libtarqen.so.
#include "core/DeviceTable.h"
#include "support/ExportGuard.h"

namespace {

__attribute__((constructor)) void LibraryLoad() { EnsureLibraryStarted(); }

__attribute__((destructor)) void LibraryUnload() { FinalizeCoreExports(); }

}  // namespace
