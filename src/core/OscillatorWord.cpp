#include "core/OscillatorWord.h"

#include <cmath>

#include "support/CallerMemory.h"

namespace {

constexpr double OctaveFactor = 3.322;  // applied to the decimal logarithm; not exactly log2(10)

// Nearest integer, halves to even.
double RoundHalfEven(double value) {
    const double nearest = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
    return nearest;
}

}  // namespace

uint16_t CalcOscillatorWord(double* pHz) {
    double hz = ReadCallerValue(pHz);
    if (hz == 0.0) return 0;
    if (hz > OscillatorMaxHz) {
        hz = OscillatorMaxHz;
        WriteCallerValue(pHz, hz);
    }
    // Below 1039 Hz, and for negative or not-a-number requests: the lowest setting.
    int octave = 0;
    int fineCode = 0;
    if (hz >= OscillatorBaseHz) {
        octave = static_cast<int>(std::floor(std::log10(hz / OscillatorBaseHz) * OctaveFactor));
        fineCode = static_cast<int>(RoundHalfEven(2048.0 - 2078.0 * std::ldexp(1.0, octave + 10) / hz));
    }
    // Added, not or-ed: a fine code of 1024 at the top of an octave carries into
    // the next octave with code 0, which produces the frequency reported below.
    const auto word = static_cast<uint16_t>((octave << 12) + (fineCode << 2));
    WriteCallerValue(pHz, 2078.0 * std::ldexp(1.0, octave) / (2.0 - fineCode / 1024.0));
    return SwapWord(word);
}
