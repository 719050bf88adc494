// The layout of the clock block that digital streaming sends with VR_SetClocks.
#pragma once

#include <cstdint>

constexpr uint32_t StreamClockBlockSize = 5;  // flags, then the words of clock B and clock A
constexpr uint8_t StreamClockBOff = 0x01;     // flags: clock B asked for 0 Hz
constexpr uint8_t StreamClockAOff = 0x02;     // flags: clock A asked for 0 Hz
constexpr uint32_t BytesPerStreamPoint = 2;   // one 16-bit sample
