// The divisor search: exact rates where two 16-bit counts reach them, else the
// nearest, clamped at both ends; bad rates give no divisors and never trap.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "dio/ClockDivisors.h"

namespace {

constexpr double Clock10MHz = 10000000.0;
constexpr double Clock3MHz = 3000000.0;

TEST(ClockDivisors, FindsTheDivisorPairClosestToTheRate) {
    struct Case {
        double rootClock, hz;
        uint32_t a, b;
    };
    const std::vector<Case> cases = {
        {Clock10MHz, 1000, 100, 100},        // the first pass matches exactly
        {Clock10MHz, 7, 18797, 76},
        {Clock10MHz, 50, 500, 400},          // the first exact match on the way down from 447
        {Clock10MHz, 60, 499, 334},          // no exact match: the smallest error
        {Clock10MHz, 1000000, 5, 2},
        {Clock10MHz, 2500000, 2, 2},         // RootClock / 4 and above: the fastest rate
        {Clock10MHz, 2400000, 2, 2},
        {Clock10MHz, 1e12, 2, 2},
        {Clock10MHz, 1e308, 2, 2},           // four times it is past the largest double
        {Clock3MHz, 1000000, 2, 2},
        {Clock3MHz, 1000, 60, 50},
        {Clock10MHz, Clock10MHz / (65535.0 * 65535.0), 65535, 65535},  // the slowest rate, exactly
        {Clock10MHz, Clock10MHz / 4294901760.25, 65535, 65535},        // start 65536: no partner fits
        {Clock10MHz, 0.001, 65535, 65535},                             // below the slowest rate
        {Clock10MHz, 1e-300, 65535, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz of " << c.rootClock);
        const auto divisors = FindClockDivisors(c.hz, c.rootClock);
        ASSERT_TRUE(divisors);
        EXPECT_EQ(divisors->DivisorA, c.a);
        EXPECT_EQ(divisors->DivisorB, c.b);
        EXPECT_EQ(divisors->Hz, c.rootClock / (static_cast<double>(c.a) * c.b));
    }
    EXPECT_DOUBLE_EQ(FindClockDivisors(7, Clock10MHz)->Hz, 6.99999720000112);
    EXPECT_DOUBLE_EQ(FindClockDivisors(60, Clock10MHz)->Hz, 60.00024000096);
}

TEST(ClockDivisors, RatesTheSearchCannotTakeGiveNone) {
    const std::vector<double> rates = {0.0, -1.0, -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::denorm_min()};
    for (double hz : rates) {
        SCOPED_TRACE(hz);
        EXPECT_FALSE(FindClockDivisors(hz, Clock10MHz));
        double rate = hz;
        uint16_t a = 7, b = 7;
        EXPECT_FALSE(CalcClockDivisors(&rate, &a, &b, Clock10MHz));
        EXPECT_EQ(a, 7);
        EXPECT_EQ(b, 7);
    }
}

TEST(ClockDivisors, CalcStoresTheCountsAndTheRateObtained) {
    double hz = 60;
    uint16_t a = 0, b = 0;
    EXPECT_TRUE(CalcClockDivisors(&hz, &a, &b, Clock10MHz));
    EXPECT_EQ(a, 499);
    EXPECT_EQ(b, 334);
    EXPECT_EQ(hz, Clock10MHz / (499.0 * 334.0));
}

// A host that unmasked the floating-point traps gets the same answers, no
// trap, and its own settings back.
TEST(ClockDivisors, UnmaskedTrapsNeitherFireNorChange) {
    constexpr int traps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_NE(feenableexcept(traps), -1);
    const bool nanGivesNone = !FindClockDivisors(std::numeric_limits<double>::quiet_NaN(), Clock10MHz);
    const bool zeroGivesNone = !FindClockDivisors(0.0, Clock10MHz);
    const bool tinyGivesNone = !FindClockDivisors(std::numeric_limits<double>::denorm_min(), Clock10MHz);
    const auto divisors = FindClockDivisors(1000, Clock10MHz);
    const int enabled = fegetexcept();
    const int raised = std::fetestexcept(traps);
    fedisableexcept(traps);
    EXPECT_TRUE(nanGivesNone);
    EXPECT_TRUE(zeroGivesNone);
    EXPECT_TRUE(tinyGivesNone);
    ASSERT_TRUE(divisors);
    EXPECT_EQ(divisors->DivisorA, 100u);
    EXPECT_EQ(enabled, traps);
    EXPECT_EQ(raised, 0);
}

}  // namespace
