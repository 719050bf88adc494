// The divisor search: two 16-bit counts whose product divides the counters'
// root clock down to a requested rate.
#pragma once

#include <cstdint>
#include <optional>

constexpr uint32_t MinClockDivisor = 2;
constexpr uint32_t MaxClockDivisor = 65535;

struct TClockDivisors {
    uint32_t DivisorA = 0;  // the larger divisor
    uint32_t DivisorB = 0;  // the searched one, at most Round(sqrt(RootClock / Hz))
    double Hz = 0.0;        // the rate obtained, RootClock / (DivisorA * DivisorB)
};

// The divisors for Hz. A rate above RootClock / 4 gets 2 and 2; a rate below
// what two 16-bit counts reach gets 65535 and 65535. Empty for a rate that is
// not above 0 (or not a number) and for one the arithmetic overflows on; the
// search never traps, whatever floating-point exceptions the host unmasked.
std::optional<TClockDivisors> FindClockDivisors(double Hz, double RootClock);

// FindClockDivisors on *pHz: stores the divisors (low 16 bits) and writes the
// rate obtained back through pHz. Returns false, and writes nothing, when the
// search gives none.
bool CalcClockDivisors(double* pHz, uint16_t* pDivisorA, uint16_t* pDivisorB, double RootClock);
