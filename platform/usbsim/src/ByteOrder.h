// Little-endian packing of the words and counts in requests, replies and bulk data.
#pragma once

#include <cstddef>
#include <cstdint>

#include <usbsim/Types.h>

namespace usbsim {

// The `size` low bytes of `value`, least significant first (`size` at most 8).
inline Bytes LittleEndianBytes(uint64_t value, size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// The value of the first `size` bytes, least significant first; bytes past the end count as 0.
inline uint64_t LittleEndianValue(const Bytes& bytes, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size && i < bytes.size(); ++i) value |= uint64_t{bytes[i]} << (8 * i);
    return value;
}

inline void AppendWord(Bytes& bytes, uint16_t word) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
}

inline uint16_t WordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace usbsim
