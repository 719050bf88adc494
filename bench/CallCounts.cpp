// The counted functions are defined here, in the program, so the library's
// and the platform library's calls bind to them; each passes on to the next
// definition, the platform's or the C library's own.
#include "CallCounts.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <winapi/Windows.h>

namespace {

std::atomic<uint64_t> Allocations{0};
std::atomic<uint64_t> Copies{0};
std::atomic<uint64_t> CopySystemCalls{0};

// The next definition of `name`, the one a counted call passes on to.
template <class Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

void Count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

namespace bench {

CallCounts CurrentCallCounts() { return {Allocations.load(), Copies.load(), CopySystemCalls.load()}; }

}  // namespace bench

void* operator new(size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

extern "C" {

BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID base, LPVOID buffer, size_t size, size_t* copied) {
    static const auto next = Next<decltype(ReadProcessMemory)>("ReadProcessMemory");
    Count(Copies);
    return next(process, base, buffer, size, copied);
}

BOOL WINAPI WriteProcessMemory(HANDLE process, LPVOID base, LPCVOID buffer, size_t size, size_t* copied) {
    static const auto next = Next<decltype(WriteProcessMemory)>("WriteProcessMemory");
    Count(Copies);
    return next(process, base, buffer, size, copied);
}

BOOL WINAPI ReadProcessMemoryRegions(HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    static const auto next = Next<decltype(ReadProcessMemoryRegions)>("ReadProcessMemoryRegions");
    Count(Copies);
    return next(process, regions, count);
}

BOOL WINAPI WriteProcessMemoryRegions(HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    static const auto next = Next<decltype(WriteProcessMemoryRegions)>("WriteProcessMemoryRegions");
    Count(Copies);
    return next(process, regions, count);
}

ssize_t process_vm_readv(pid_t pid, const iovec* local, unsigned long localCount, const iovec* remote,
                         unsigned long remoteCount, unsigned long flags) {
    static const auto next = Next<decltype(process_vm_readv)>("process_vm_readv");
    Count(CopySystemCalls);
    return next(pid, local, localCount, remote, remoteCount, flags);
}

ssize_t process_vm_writev(pid_t pid, const iovec* local, unsigned long localCount, const iovec* remote,
                          unsigned long remoteCount, unsigned long flags) {
    static const auto next = Next<decltype(process_vm_writev)>("process_vm_writev");
    Count(CopySystemCalls);
    return next(pid, local, localCount, remote, remoteCount, flags);
}

pid_t getpid() {
    static const auto next = Next<decltype(getpid)>("getpid");
    Count(CopySystemCalls);
    return next();
}

}  // extern "C"
