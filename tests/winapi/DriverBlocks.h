// The kernel driver's two IOCTLs and the 38-byte blocks the library builds
// for them, as the winapi tests send them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <usbsim/Types.h>
#include <winapi/Windows.h>

namespace winapi::test {

constexpr DWORD IoctlControl = 0x220020;
constexpr DWORD IoctlBulk = 0x22004B;
constexpr size_t BlockSize = 38;

// A control block followed by `dataSize` data bytes, as the library builds it.
inline std::vector<uint8_t> ControlBuffer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                   uint16_t dataSize, const usbsim::Bytes& outData = {}) {
    std::vector<uint8_t> buffer(BlockSize + dataSize, 0);
    const uint8_t head[] = {requestType, request, uint8_t(value), uint8_t(value >> 8), uint8_t(index),
                            uint8_t(index >> 8), uint8_t(dataSize), uint8_t(dataSize >> 8), 42};
    std::copy(std::begin(head), std::end(head), buffer.begin());
    buffer[30] = BlockSize;
    buffer[34] = uint8_t(dataSize);
    buffer[35] = uint8_t(dataSize >> 8);
    std::copy(outData.begin(), outData.end(), buffer.begin() + BlockSize);
    return buffer;
}

inline std::array<uint8_t, BlockSize> BulkBlock(uint8_t endpoint) {
    std::array<uint8_t, BlockSize> block{};
    block[13] = endpoint;
    return block;
}

}  // namespace winapi::test
