// The copy under ReadProcessMemory and WriteProcessMemory on the own process:
// it stops at the first byte that either side cannot reach, where a plain
// copy would crash.
#pragma once

#include <cstddef>

// x86-64 copies in user space and recovers from the fault; elsewhere the
// kernel copies (process_vm_readv on the own process).
#if defined(__x86_64__)
#define WINAPI_FAULT_RECOVERING_COPY 1
#else
#define WINAPI_FAULT_RECOVERING_COPY 0
#endif

namespace winapi {

// Copies up to `size` bytes from `source` to `destination`, in order; returns
// how many were copied, `size` unless an address was bad.
size_t CopyOwnMemory(void* destination, const void* source, size_t size);

}  // namespace winapi
