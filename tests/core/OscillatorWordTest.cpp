#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/OscillatorWord.h"

namespace {

struct OscillatorCase {
    double hzIn;
    uint16_t word;  // OscillatorWord before the byte exchange
    double hzOut;
};

// The two bytes as a caller sends them after storing the result little-endian.
std::array<uint8_t, 2> BytesSent(uint16_t result) {
    std::array<uint8_t, 2> bytes{};
    std::memcpy(bytes.data(), &result, 2);  // the library runs on little-endian hosts only
    return bytes;
}

class OscillatorWordTable : public testing::TestWithParam<OscillatorCase> {};

TEST_P(OscillatorWordTable, GivesWordHighByteFirstAndProducedFrequency) {
    const OscillatorCase c = GetParam();
    double hz = c.hzIn;
    const uint16_t result = CalcOscillatorWord(&hz);
    EXPECT_EQ(result, SwapWord(c.word));
    EXPECT_EQ(BytesSent(result), (std::array<uint8_t, 2>{uint8_t(c.word >> 8), uint8_t(c.word & 0xFF)}));
    EXPECT_EQ(c.word & 3, 0);
    EXPECT_NEAR(hz, c.hzOut, 0.00005);
}

constexpr double Inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Frequencies, OscillatorWordTable,
    testing::Values(
        OscillatorCase{0.0, 0x0000, 0.0}, OscillatorCase{-0.0, 0x0000, 0.0},
        OscillatorCase{500, 0x0000, 1039}, OscillatorCase{1038.9, 0x0000, 1039},
        OscillatorCase{1039, 0x0000, 1039}, OscillatorCase{2000, 0x0F60, 1999.8797},
        OscillatorCase{10'000, 0x3568, 10001.7485}, OscillatorCase{1'000'000, 0x9EFC, 1000432.0147},
        OscillatorCase{10'000'000, 0xD4C4, 10000876.3190},
        OscillatorCase{40'000'000, 0xF4C4, 40003505.2760}, OscillatorCase{50'000'000, 0xF4C4, 40003505.2760},
        OscillatorCase{Inf, 0xF4C4, 40003505.2760},
        // Fine codes of exactly .5 go to the even neighbour: 1017.5 up, 1016.5 down.
        OscillatorCase{2064.8927704997573, 0x0FE8, 2065.8951}, OscillatorCase{2062.8909355307806, 0x0FE0, 2061.8915},
        // Just below an octave boundary the fine code rounds to 1024: the next octave, code 0.
        OscillatorCase{2077.0, 0x1000, 2078}, OscillatorCase{2077.9688, 0x1000, 2078},
        OscillatorCase{4155.0, 0x2000, 4156},
        OscillatorCase{34'038'290, 0xF000, 34'045'952}, OscillatorCase{2076.98, 0x0FFC, 2075.9727},
        // Requests that are no frequency get the lowest setting.
        OscillatorCase{-5.0, 0x0000, 1039}, OscillatorCase{-Inf, 0x0000, 1039}));

TEST(OscillatorWord, NotANumberGetsTheLowestSetting) {
    double hz = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CalcOscillatorWord(&hz), 0);
    EXPECT_EQ(hz, 1039.0);
}

TEST(OscillatorWord, EveryOctaveStartIsExactWithFineCodeZero) {
    for (int octave = 0; octave <= 15; ++octave) {
        const double start = std::ldexp(1039.0, octave);
        double hz = start;
        EXPECT_EQ(CalcOscillatorWord(&hz), SwapWord(uint16_t(octave << 12))) << "octave " << octave;
        EXPECT_EQ(hz, start) << "octave " << octave;
    }
}

}  // namespace
