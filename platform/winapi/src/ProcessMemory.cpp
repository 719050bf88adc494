// Copies within the own process that report a bad address instead of faulting:
// the kernel does the copy (process_vm_readv/writev on our own pid) and fails
// with EFAULT where a plain copy would crash.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "Handles.h"
#include "LastError.h"

using namespace winapi;

namespace {

using VmCopy = ssize_t (*)(pid_t, const iovec*, unsigned long, const iovec*, unsigned long, unsigned long);

// Copies `size` bytes from `source` to `destination` with `copy`, which checks
// the address on its remote side (and the kernel the local one). Partial
// transfers are resumed; a fault ends the copy with ERROR_NOACCESS.
BOOL CopyChecked(VmCopy copy, HANDLE process, void* local, void* remote, size_t size, size_t* copied) {
    if (copied) *copied = 0;
    if (process != CurrentProcessHandle) return Fail(ERROR_INVALID_HANDLE);
    size_t done = 0;
    while (done < size) {
        iovec localPart{static_cast<char*>(local) + done, size - done};
        iovec remotePart{static_cast<char*>(remote) + done, size - done};
        const ssize_t moved = copy(getpid(), &localPart, 1, &remotePart, 1, 0);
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

}  // namespace

HANDLE WINAPI GetCurrentProcess(void) { return CurrentProcessHandle; }

BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, size_t nSize,
                              size_t* lpNumberOfBytesRead) {
    return CopyChecked(process_vm_readv, hProcess, lpBuffer, const_cast<void*>(lpBaseAddress), nSize,
                       lpNumberOfBytesRead);
}

BOOL WINAPI WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer, size_t nSize,
                               size_t* lpNumberOfBytesWritten) {
    return CopyChecked(process_vm_writev, hProcess, const_cast<void*>(lpBuffer), lpBaseAddress, nSize,
                       lpNumberOfBytesWritten);
}
