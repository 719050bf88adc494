// Reads and writes of a device memory (EEPROM, flash) that end quietly at its end.
#pragma once

#include <vector>

#include <usbsim/Types.h>

namespace usbsim {

// Bytes past the end of the memory read as 0xFF (erased).
inline Bytes ReadMemory(const std::vector<uint8_t>& memory, size_t address, size_t size) {
    Bytes bytes(size, 0xFF);
    for (size_t i = 0; i < size && address + i < memory.size(); ++i) bytes[i] = memory[address + i];
    return bytes;
}

// Bytes past the end of the memory are dropped.
inline void WriteMemory(std::vector<uint8_t>& memory, size_t address, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size() && address + i < memory.size(); ++i) memory[address + i] = bytes[i];
}

}  // namespace usbsim
