#include "HostBuffer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

namespace usbsim {
namespace {

constexpr size_t PageBytes = 4096;
constexpr size_t PagesPerCall = 1024;

using VmCopy = ssize_t (*)(pid_t, const iovec*, unsigned long, const iovec*, unsigned long, unsigned long);

// Moves one byte of each page in `pages` between `bytes` and the pages, the
// kernel checking each page; false on a fault.
bool TouchPages(VmCopy copy, std::array<uint8_t, PagesPerCall>& bytes, const std::array<iovec, PagesPerCall>& pages,
                size_t count) {
    iovec local{bytes.data(), count};
    for (;;) {
        const ssize_t moved = copy(getpid(), &local, 1, pages.data(), count, 0);
        if (moved < 0 && errno == EINTR) continue;
        return moved == static_cast<ssize_t>(count);
    }
}

}  // namespace

// One byte of every page is read, and written back unchanged when the device
// writes, so a read-only page is found as well as an unmapped one.
bool HostBufferReachable(uint8_t* buffer, uint32_t length, bool deviceWrites) {
    const auto first = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t end = first + length;
    std::array<iovec, PagesPerCall> pages{};
    std::array<uint8_t, PagesPerCall> bytes{};
    uintptr_t next = first;
    while (next < end) {
        size_t count = 0;
        for (; count < PagesPerCall && next < end; ++count) {
            pages[count] = {reinterpret_cast<void*>(next), 1};
            next = std::min(end, (next & ~(PageBytes - 1)) + PageBytes);
        }
        if (!TouchPages(process_vm_readv, bytes, pages, count)) return false;
        if (deviceWrites && !TouchPages(process_vm_writev, bytes, pages, count)) return false;
    }
    return true;
}

}  // namespace usbsim
