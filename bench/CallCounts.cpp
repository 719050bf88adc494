// The counted functions are defined here, in the program, so the library's
// and the platform library's calls bind to them; each passes on to the next
// definition, the platform's or the C library's own.
#include "CallCounts.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include <winapi/Windows.h>

namespace {

// A count spread over cache lines by thread, so that counting adds no line
// every thread writes: such a line would cost the more, the more threads
// allocate at once, and load the figures of many devices with a cost of the
// benchmark's own.
class SpreadCount {
public:
    void Add() { lines_[LineOfThisThread()].count.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Total() const {
        uint64_t total = 0;
        for (const Line& line : lines_) total += line.count.load(std::memory_order_relaxed);
        return total;
    }

private:
    static constexpr size_t Lines = 128;
    struct alignas(64) Line {
        std::atomic<uint64_t> count{0};
    };

    static size_t LineOfThisThread() {
        static std::atomic<size_t> threads{0};
        thread_local const size_t line = threads.fetch_add(1, std::memory_order_relaxed) % Lines;
        return line;
    }

    std::array<Line, Lines> lines_{};
};

constinit SpreadCount Allocations;
constinit SpreadCount Copies;
constinit SpreadCount CopySystemCalls;

// The next definition of `name`, the one a counted call passes on to.
template <class Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace bench {

CallCounts CurrentCallCounts() { return {Allocations.Total(), Copies.Total(), CopySystemCalls.Total()}; }

}  // namespace bench

void* operator new(size_t size) {
    Allocations.Add();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

extern "C" {

BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID base, LPVOID buffer, size_t size, size_t* copied) {
    static const auto next = Next<decltype(ReadProcessMemory)>("ReadProcessMemory");
    Copies.Add();
    return next(process, base, buffer, size, copied);
}

BOOL WINAPI WriteProcessMemory(HANDLE process, LPVOID base, LPCVOID buffer, size_t size, size_t* copied) {
    static const auto next = Next<decltype(WriteProcessMemory)>("WriteProcessMemory");
    Copies.Add();
    return next(process, base, buffer, size, copied);
}

BOOL WINAPI ReadProcessMemoryRegions(HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    static const auto next = Next<decltype(ReadProcessMemoryRegions)>("ReadProcessMemoryRegions");
    Copies.Add();
    return next(process, regions, count);
}

BOOL WINAPI WriteProcessMemoryRegions(HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    static const auto next = Next<decltype(WriteProcessMemoryRegions)>("WriteProcessMemoryRegions");
    Copies.Add();
    return next(process, regions, count);
}

ssize_t process_vm_readv(pid_t pid, const iovec* local, unsigned long localCount, const iovec* remote,
                         unsigned long remoteCount, unsigned long flags) {
    static const auto next = Next<decltype(process_vm_readv)>("process_vm_readv");
    CopySystemCalls.Add();
    return next(pid, local, localCount, remote, remoteCount, flags);
}

ssize_t process_vm_writev(pid_t pid, const iovec* local, unsigned long localCount, const iovec* remote,
                          unsigned long remoteCount, unsigned long flags) {
    static const auto next = Next<decltype(process_vm_writev)>("process_vm_writev");
    CopySystemCalls.Add();
    return next(pid, local, localCount, remote, remoteCount, flags);
}

pid_t getpid() {
    static const auto next = Next<decltype(getpid)>("getpid");
    CopySystemCalls.Add();
    return next();
}

}  // extern "C"
