// Operations this library does not offer: they answer 50 and do nothing.
#include "core/CoreExports.h"
#include "support/ExportGuard.h"

uint32_t TARQEN_UploadFirmware(void) {
    return UnguardedExport([]() -> uint32_t { return ERROR_NOT_SUPPORTED; });
}

uint32_t SelectDeviceViaUI(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
    return UnguardedExport([]() -> uint32_t { return ERROR_NOT_SUPPORTED; });
}
