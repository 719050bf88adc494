#include "dio/ClockDivisors.h"

#include <cfenv>
#include <cmath>

#include "support/CallerMemory.h"

namespace {

constexpr int RaisedFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Holds floating-point traps for its lifetime, so a host that unmasked them
// never takes one inside the library; the host's environment comes back whole.
class TFloatTrapsHeld {
public:
    TFloatTrapsHeld() { std::feholdexcept(&saved_); }
    ~TFloatTrapsHeld() { std::fesetenv(&saved_); }
    TFloatTrapsHeld(const TFloatTrapsHeld&) = delete;
    TFloatTrapsHeld& operator=(const TFloatTrapsHeld&) = delete;

private:
    std::fenv_t saved_;
};

// Round in the current rounding mode (ties to even by default); x lies in 0 .. 2^32.
uint32_t Round(double x) { return static_cast<uint32_t>(std::nearbyint(x)); }

// R / (A * B), the product formed in 32-bit unsigned arithmetic.
double RateOf(double RootClock, uint32_t A, uint32_t B) { return RootClock / static_cast<double>(A * B); }

TClockDivisors Divisors(uint32_t A, uint32_t B, double RootClock) { return {A, B, RateOf(RootClock, A, B)}; }

TClockDivisors Search(double Hz, double RootClock) {
    const TClockDivisors slowest = Divisors(MaxClockDivisor, MaxClockDivisor, RootClock);
    // Hz * 4 >= RootClock, in a form that cannot overflow for a huge rate.
    if (Hz >= RootClock / 4) return Divisors(MinClockDivisor, MinClockDivisor, RootClock);
    const double r = RootClock / Hz;
    const double start = std::nearbyint(std::sqrt(r));
    // A start above 65535 leaves no candidate whose partner fits 16 bits.
    if (!(start >= MinClockDivisor && start <= MaxClockDivisor)) return slowest;
    const uint32_t first = Round(start);
    uint32_t B = first;
    double bestError = std::abs(Hz - RateOf(RootClock, Round(r / B), B));
    // Downward from the start; the first exact match wins, else the smallest
    // error, the larger candidate on a tie. A only grows as n falls.
    for (uint32_t n = first; n >= MinClockDivisor; --n) {
        const uint32_t A = Round(r / n);
        if (A > MaxClockDivisor) break;
        const double error = std::abs(Hz - RateOf(RootClock, A, n));
        if (error == 0) {
            B = n;
            break;
        }
        if (error < bestError) {
            B = n;
            bestError = error;
        }
    }
    const uint32_t A = Round(r / B);
    return A > MaxClockDivisor ? slowest : Divisors(A, B, RootClock);
}

}  // namespace

std::optional<TClockDivisors> FindClockDivisors(double Hz, double RootClock) {
    TFloatTrapsHeld held;
    if (!(Hz > 0)) return std::nullopt;
    const TClockDivisors divisors = Search(Hz, RootClock);
    if (std::fetestexcept(RaisedFaults)) return std::nullopt;
    return divisors;
}

bool CalcClockDivisors(double* pHz, uint16_t* pDivisorA, uint16_t* pDivisorB, double RootClock) {
    const auto divisors = FindClockDivisors(ReadCallerValue(pHz), RootClock);
    if (!divisors) return false;
    *pDivisorA = static_cast<uint16_t>(divisors->DivisorA);
    *pDivisorB = static_cast<uint16_t>(divisors->DivisorB);
    WriteCallerValue(pHz, divisors->Hz);
    return true;
}
