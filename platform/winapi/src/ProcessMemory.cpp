// Copies within the own process that report a bad address instead of faulting:
// the kernel does the copy (process_vm_readv/writev on our own pid) and fails
// with EFAULT where a plain copy would crash.
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "Handles.h"
#include "LastError.h"

using namespace winapi;

namespace {

using VmCopy = ssize_t (*)(pid_t, const iovec*, unsigned long, const iovec*, unsigned long, unsigned long);

// The own process id, asked once and again only in a forked child.
std::atomic<pid_t> KnownPid{0};

pid_t OwnPid() {
    static const bool forkWatched = [] {
        pthread_atfork(nullptr, nullptr, [] { KnownPid = 0; });
        return true;
    }();
    (void)forkWatched;
    pid_t pid = KnownPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        KnownPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Copies `size` bytes from `source` to `destination` with `copy`, which checks
// the address on its remote side (and the kernel the local one). Partial
// transfers are resumed; a fault ends the copy with ERROR_NOACCESS.
BOOL CopyChecked(VmCopy copy, void* local, void* remote, size_t size, size_t* copied) {
    if (copied) *copied = 0;
    size_t done = 0;
    while (done < size) {
        iovec localPart{static_cast<char*>(local) + done, size - done};
        iovec remotePart{static_cast<char*>(remote) + done, size - done};
        const ssize_t moved = copy(OwnPid(), &localPart, 1, &remotePart, 1, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) {
            if (copied) *copied = done;
            return Fail(ERROR_NOACCESS);
        }
        done += static_cast<size_t>(moved);
    }
    if (copied) *copied = done;
    return TRUE;
}

BOOL CopyInProcess(VmCopy copy, HANDLE process, void* local, void* remote, size_t size, size_t* copied) {
    if (process != CurrentProcessHandle) {
        if (copied) *copied = 0;
        return Fail(ERROR_INVALID_HANDLE);
    }
    return CopyChecked(copy, local, remote, size, copied);
}

}  // namespace

HANDLE WINAPI GetCurrentProcess(void) { return CurrentProcessHandle; }

BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, size_t nSize,
                              size_t* lpNumberOfBytesRead) {
    return CopyInProcess(process_vm_readv, hProcess, lpBuffer, const_cast<void*>(lpBaseAddress), nSize,
                         lpNumberOfBytesRead);
}

BOOL WINAPI WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer, size_t nSize,
                               size_t* lpNumberOfBytesWritten) {
    return CopyInProcess(process_vm_writev, hProcess, const_cast<void*>(lpBuffer), lpBaseAddress, nSize,
                         lpNumberOfBytesWritten);
}

namespace {

// All regions in one call; a short count (a fault, or the kernel stopping
// early) resumes region by region from where the call stopped.
BOOL CopyRegions(VmCopy copy, HANDLE process, const PROCESS_MEMORY_REGION* regions, DWORD count) {
    if (process != CurrentProcessHandle) return Fail(ERROR_INVALID_HANDLE);
    if (count > MAXIMUM_PROCESS_MEMORY_REGIONS || (count != 0 && !regions)) return Fail(ERROR_INVALID_PARAMETER);
    std::array<iovec, MAXIMUM_PROCESS_MEMORY_REGIONS> local{}, remote{};
    size_t total = 0;
    for (DWORD i = 0; i < count; ++i) {
        local[i] = {regions[i].lpBuffer, regions[i].nSize};
        remote[i] = {regions[i].lpBaseAddress, regions[i].nSize};
        total += regions[i].nSize;
    }
    if (total == 0) return TRUE;
    ssize_t moved;
    do {
        moved = copy(OwnPid(), local.data(), count, remote.data(), count, 0);
    } while (moved < 0 && errno == EINTR);
    if (moved == static_cast<ssize_t>(total)) return TRUE;
    size_t skip = moved > 0 ? static_cast<size_t>(moved) : 0;
    for (DWORD i = 0; i < count; ++i) {
        const size_t size = regions[i].nSize;
        if (skip >= size) {
            skip -= size;
            continue;
        }
        if (!CopyChecked(copy, static_cast<char*>(regions[i].lpBuffer) + skip,
                         static_cast<char*>(regions[i].lpBaseAddress) + skip, size - skip, nullptr))
            return FALSE;
        skip = 0;
    }
    return TRUE;
}

}  // namespace

BOOL WINAPI ReadProcessMemoryRegions(HANDLE hProcess, const PROCESS_MEMORY_REGION* lpRegions, DWORD nCount) {
    return CopyRegions(process_vm_readv, hProcess, lpRegions, nCount);
}

BOOL WINAPI WriteProcessMemoryRegions(HANDLE hProcess, const PROCESS_MEMORY_REGION* lpRegions, DWORD nCount) {
    return CopyRegions(process_vm_writev, hProcess, lpRegions, nCount);
}
