// Vendor requests of the digital I/O ports.
#pragma once

#include <cstdint>

constexpr uint8_t VR_DIOWrite = 0x10;        // OUT: the whole output image, port 0 first
constexpr uint8_t VR_DIORead = 0x11;         // IN: the input level of every port
constexpr uint8_t VR_DIOConfigure = 0x12;    // OUT: output data, output-enable mask, tristate mask
constexpr uint8_t VR_DIOConfigQuery = 0x13;  // IN: output-enable mask, then tristate mask
