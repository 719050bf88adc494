// The byte order of the device protocol: 16- and 32-bit values little-endian.
#pragma once

#include <cstdint>
#include <vector>

inline void PutWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLong(uint8_t* at, uint32_t value) {
    PutWord(at, static_cast<uint16_t>(value));
    PutWord(at + 2, static_cast<uint16_t>(value >> 16));
}

// The words one after the other, each little-endian.
inline std::vector<uint8_t> WordBytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) PutWord(&bytes[2 * i], words[i]);
    return bytes;
}
