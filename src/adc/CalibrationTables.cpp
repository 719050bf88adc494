/*
 * Builds the 65536-entry correction tables and converts them to and from bytes. The nominal and
 * measured tables evaluate a straight line at each raw count and pass the result through
 * LimitCalCount, so a line that leaves the 16-bit range flattens at its ends instead of wrapping.
 */
#include "adc/CalibrationTables.h"

#include <cmath>

#include "support/LittleEndian.h"

namespace {

constexpr double MaxCalCount = 65535.0;
constexpr double BipolarOffset = 65536.0;

// Fills entry i with LimitCalCount(line(i)).
template <class Line>
CalTable TableOf(Line line) {
    CalTable table(CalTableWords);
    for (uint32_t i = 0; i < CalTableWords; ++i) table[i] = LimitCalCount(line(static_cast<double>(i)));
    return table;
}

}  // namespace

uint16_t LimitCalCount(double Counts) {
    if (!(Counts > 0.0)) return 0;  // NaN included
    if (Counts >= MaxCalCount) return static_cast<uint16_t>(MaxCalCount);
    // Explicit, so the caller's floating-point rounding mode plays no part.
    const double below = std::floor(Counts);
    const double fraction = Counts - below;
    const auto whole = static_cast<uint32_t>(below);
    // A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4. Counts is below 65535 here, so
    // whole + 1 still fits 16 bits.
    const bool up = fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0);
    return static_cast<uint16_t>(up ? whole + 1 : whole);
}

CalTable IdentityCalTable() {
    CalTable table(CalTableWords);
    for (uint32_t i = 0; i < CalTableWords; ++i) table[i] = static_cast<uint16_t>(i);
    return table;
}

CalTable NominalCalTable(double Reference) {
    const double span = NominalReferenceCounts - NominalGroundCounts;
    return TableOf([&](double i) { return (i - NominalGroundCounts) / span * Reference; });
}

CalTable MeasuredCalTable(double Low, double High, double Reference, bool bBipolar) {
    return TableOf([&](double i) {
        // On the bipolar scale v = 0 lands on 32768 and v = -65536 on 0.
        const double v = (i - Low) / (High - Low) * Reference;
        return bBipolar ? (v + BipolarOffset) * 0.5 : v;
    });
}

std::vector<uint8_t> CalTableToBytes(const CalTable& table) { return WordBytes(table); }

CalTable CalTableFromBytes(const uint8_t* bytes) {
    CalTable table(CalTableWords);
    for (uint32_t i = 0; i < CalTableWords; ++i)
        table[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return table;
}
