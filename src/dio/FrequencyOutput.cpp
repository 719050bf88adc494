// A frequency on a counter block: counter 1 as rate generator with divisor A
// cascaded into counter 2 as square wave with divisor B.
#include <cmath>

#include "core/CoreExports.h"
#include "dio/ClockDivisors.h"
#include "dio/Counters.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

constexpr uint32_t RateCounter = 1;
constexpr uint32_t RateGeneratorMode = 2;
constexpr uint32_t OutputCounter = 2;
constexpr uint32_t SquareWaveMode = 3;

// Both requests always go out; the first that failed is the result.
uint32_t FirstFailure(uint32_t first, uint32_t second) { return first != ERROR_SUCCESS ? first : second; }

}  // namespace

uint32_t CTR_StartOutputFreq(uint32_t DeviceIndex, uint32_t Block, double* pHz) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounterDevice(DeviceIndex)) return result;
        if (Block >= DeviceTable[DeviceIndex].Counters) return ERROR_INVALID_ADDRESS;
        if (!pHz) return ERROR_INVALID_PARAMETER;
        const double Hz = ReadCallerValue(pHz);
        // A quiet comparison: a rate that is not a number must not trap here.
        if (std::islessequal(Hz, 0.0)) {
            // A mode without a count halts both counters.
            const uint32_t rate = CTR_8254Mode(DeviceIndex, Block, RateCounter, RateGeneratorMode);
            return FirstFailure(rate, CTR_8254Mode(DeviceIndex, Block, OutputCounter, SquareWaveMode));
        }
        const auto divisors = FindClockDivisors(Hz, DeviceTable[DeviceIndex].RootClock);
        if (!divisors) return ERROR_INVALID_DATA;
        // The rate obtained is written back before either count is sent.
        WriteCallerValue(pHz, divisors->Hz);
        const uint32_t rate = CTR_8254ModeLoad(DeviceIndex, Block, RateCounter, RateGeneratorMode,
                                               static_cast<uint16_t>(divisors->DivisorA));
        return FirstFailure(rate, CTR_8254ModeLoad(DeviceIndex, Block, OutputCounter, SquareWaveMode,
                                                   static_cast<uint16_t>(divisors->DivisorB)));
    });
}
