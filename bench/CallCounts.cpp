// The counted functions are defined here, in the program, so the platform
// library's calls bind to them; each passes on to the C library's own.
#include "CallCounts.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> Allocations{0};
std::atomic<uint64_t> CopyCalls{0};

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using VmCopy = ssize_t (*)(pid_t, const iovec*, unsigned long, const iovec*, unsigned long, unsigned long);

}  // namespace

namespace bench {

CallCounts CurrentCallCounts() { return {Allocations.load(), CopyCalls.load()}; }

}  // namespace bench

void* operator new(size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

extern "C" {

ssize_t process_vm_readv(pid_t pid, const iovec* local, unsigned long localCount, const iovec* remote,
                         unsigned long remoteCount, unsigned long flags) {
    static const auto next = Next<VmCopy>("process_vm_readv");
    CopyCalls.fetch_add(1, std::memory_order_relaxed);
    return next(pid, local, localCount, remote, remoteCount, flags);
}

ssize_t process_vm_writev(pid_t pid, const iovec* local, unsigned long localCount, const iovec* remote,
                          unsigned long remoteCount, unsigned long flags) {
    static const auto next = Next<VmCopy>("process_vm_writev");
    CopyCalls.fetch_add(1, std::memory_order_relaxed);
    return next(pid, local, localCount, remote, remoteCount, flags);
}

pid_t getpid() {
    static const auto next = Next<pid_t (*)()>("getpid");
    CopyCalls.fetch_add(1, std::memory_order_relaxed);
    return next();
}

}  // extern "C"
