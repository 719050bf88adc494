// The clocks a self-running device paces its streams by: the time a number of
// samples lasts at a rate, and the rate a programmable oscillator word gives.
#pragma once

#include <chrono>
#include <cstdint>

namespace usbsim {

// How long `samples` last at `samplesPerSecond`; zero without a rate (0: as fast as possible).
inline std::chrono::nanoseconds SamplesLast(uint64_t samples, double samplesPerSecond) {
    if (samplesPerSecond <= 0) return {};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(static_cast<double>(samples) / samplesPerSecond));
}

// The rate of an oscillator word sent high byte first: octave in bits 15-12,
// fine code in bits 11-2, 2078 * 2^octave / (2 - fine / 1024) Hz.
inline double OscillatorHz(uint8_t highByte, uint8_t lowByte) {
    const unsigned word = unsigned{highByte} << 8 | lowByte;
    const unsigned octave = word >> 12;
    const unsigned fine = (word >> 2) & 0x3FF;
    return 2078.0 * static_cast<double>(1u << octave) / (2.0 - fine / 1024.0);
}

}  // namespace usbsim
