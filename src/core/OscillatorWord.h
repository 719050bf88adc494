// The 16-bit control word of the devices' programmable stream oscillator.
#pragma once

#include <cstdint>

// OscillatorWord: bits 15-12 the octave, bits 11-2 the fine code, bits 1-0 zero.
// It produces 2078 * 2^octave / (2 - fine / 1024) Hz.
constexpr double OscillatorMaxHz = 40'000'000.0;  // highest frequency converted
constexpr double OscillatorBaseHz = 1039.0;       // octave 0, fine code 0: the lowest frequency

// Exchanges the two bytes of a word.
constexpr uint16_t SwapWord(uint16_t Value) {
    return static_cast<uint16_t>((Value >> 8) | (Value << 8));
}

// Converts the frequency at pHz into an OscillatorWord, returned byte-swapped so
// that storing it little-endian sends the high byte first. Writes back the
// frequency the word produces; a request of 0 returns 0 and is left as it is.
uint16_t CalcOscillatorWord(double* pHz);
