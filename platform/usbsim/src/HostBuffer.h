// The host's check of a bulk buffer before a transfer starts, as the kernel
// probes a caller's pages: a buffer the process cannot reach fails the
// transfer instead of faulting inside the simulator.
#pragma once

#include <cstdint>

namespace usbsim {

// True when every page of the `length` bytes at `buffer` can be read, and
// written too when `deviceWrites`.
bool HostBufferReachable(uint8_t* buffer, uint32_t length, bool deviceWrites);

}  // namespace usbsim
