// Copies within the own process through the kernel, which fails with EFAULT
// where a plain copy would crash: process_vm_readv on the own process id.
#include "OwnMemoryCopy.h"

#if !WINAPI_FAULT_RECOVERING_COPY

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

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

}  // namespace

// A partial copy (the kernel stops at a bad page) is resumed until nothing moves.
size_t winapi::CopyOwnMemory(void* destination, const void* source, size_t size) {
    size_t done = 0;
    while (done < size) {
        const iovec local{static_cast<char*>(destination) + done, size - done};
        const iovec remote{const_cast<char*>(static_cast<const char*>(source)) + done, size - done};
        const ssize_t moved = process_vm_readv(OwnPid(), &local, 1, &remote, 1, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) break;
        done += static_cast<size_t>(moved);
    }
    return done;
}

#endif
