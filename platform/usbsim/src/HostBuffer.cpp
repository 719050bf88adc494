#include "HostBuffer.h"

#include <algorithm>
#include <cstddef>

#include "OwnMemoryCopy.h"

namespace usbsim {
namespace {

constexpr uintptr_t PageBytes = 4096;

}  // namespace

// One byte of every page is read, and written back unchanged when the device
// writes, so a read-only page is found as well as an unmapped one. The
// platform's own fault-recovering copy touches the pages: no system call and
// no lock the process's threads share.
bool HostBufferReachable(uint8_t* buffer, uint32_t length, bool deviceWrites) {
    const auto end = reinterpret_cast<uintptr_t>(buffer) + length;
    for (auto next = reinterpret_cast<uintptr_t>(buffer); next < end;
         next = std::min(end, (next & ~(PageBytes - 1)) + PageBytes)) {
        auto* page = reinterpret_cast<uint8_t*>(next);
        uint8_t byte = 0;
        if (winapi::CopyOwnMemory(&byte, page, 1) != 1) return false;
        if (deviceWrites && winapi::CopyOwnMemory(page, &byte, 1) != 1) return false;
    }
    return true;
}

}  // namespace usbsim
