// The stream clock: a divisor of the 12 MHz base clock, or on devices with
// bDACDIOClock the programmable oscillator.
#include <cmath>
#include <limits>

#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "core/OscillatorWord.h"
#include "dac/StreamOutput.h"
#include "support/ExportGuard.h"

namespace {

constexpr double DivisorModulus = 65536.0;

// The low 16 bits of the quotient rounded to the nearest integer (ties to
// even), taken exactly for any magnitude; 0 for a quotient that is not finite.
uint16_t StreamClockDivisor(double hz) {
    const double quotient = DACStreamBaseClockHz / hz;
    if (!std::isfinite(quotient)) return 0;
    double low = std::fmod(std::nearbyint(quotient), DivisorModulus);
    if (low < 0) low += DivisorModulus;
    return static_cast<uint16_t>(low);
}

uint32_t SendOscillatorClock(uint32_t DeviceIndex, double* pClockHz) {
    const uint16_t word = CalcOscillatorWord(pClockHz);
    uint8_t block[StreamClockBlockSize] = {0, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), 0, 0};
    return GenericVendorWrite(DeviceIndex, VR_SetClocks, 0, 0, StreamClockBlockSize, block);
}

}  // namespace

uint32_t OpenStreamDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bDACStream ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

uint32_t SendStreamDivisor(uint32_t DeviceIndex, double* pClockHz) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    device.CtrDivisor = StreamClockDivisor(ReadCallerValue(pClockHz));
    WriteCallerValue(pClockHz, device.CtrDivisor ? DACStreamBaseClockHz / device.CtrDivisor
                                                 : std::numeric_limits<double>::infinity());
    return GenericVendorWrite(DeviceIndex, VR_DACStreamDivisor, 0, device.CtrDivisor, 0, nullptr);
}

uint32_t DACOutputSetClock(uint32_t DeviceIndex, double* pClockHz) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pClockHz)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.bDACDIOClock) return SendOscillatorClock(DeviceIndex, pClockHz);
        if (device.bDACStream) return SendStreamDivisor(DeviceIndex, pClockHz);
        return ERROR_BAD_TOKEN_TYPE;
    });
}
