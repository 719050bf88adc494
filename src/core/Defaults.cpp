// The device's stored defaults and its global tick, all through
// VR_ExtendedFeature. The library moves the table bytes unchanged.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/CoreExports.h"
#include "core/ExtendedFeature.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Both table operations pass this limit, in bytes, to ReadCallerTable.
constexpr uint32_t MaxDefaultsTableSize = 1024;
constexpr double TickClockHz = 12'000'000.0;
constexpr uint16_t SlowestTickDivisor = 0xFFFF;

// The divisor of the 12 MHz tick clock nearest to Hz, within 0 to 0xFFFF.
// A rate that is not a number gets the slowest tick, as 0 Hz does.
uint16_t TickDivisor(double Hz) {
    // Zero must be caught before the division. NaN must be caught before the range tests, which
    // are false for it and would let it reach the cast.
    if (Hz == 0.0 || std::isnan(Hz)) return SlowestTickDivisor;
    const double q = TickClockHz / Hz;
    // A negative or infinite rate gets divisor 0. Both bounds are tested on the double, since
    // casting a value outside the 16-bit range is undefined: 100 Hz gives 120000 and returns
    // 0xFFFF here.
    if (q <= 0.0) return 0;
    if (q >= SlowestTickDivisor) return SlowestTickDivisor;
    // Rounds where a bare cast would truncate: 7 MHz gives about 1.71, so the divisor is 2, not 1.
    return static_cast<uint16_t>(std::nearbyint(q));
}

// Carries the guard and the device opening for its callers, which therefore need neither.
uint32_t SendDefaultsCommand(uint32_t DeviceIndex, uint16_t SubCommand) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        return SendExtendedFeature(DeviceIndex, SubCommand, DefaultsGuardWord);
    });
}

}  // namespace

uint32_t TARQEN_SaveStateAsDefaults(uint32_t DeviceIndex) {
    return SendDefaultsCommand(DeviceIndex, SubCommand::SaveStateAsDefaults);
}

uint32_t TARQEN_RestoreFactoryDefaults(uint32_t DeviceIndex) {
    return SendDefaultsCommand(DeviceIndex, SubCommand::RestoreFactoryDefaults);
}

uint32_t TARQEN_SetDefaultsTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        // Comes after the device is opened, so a device error is reported ahead of a null size
        // pointer.
        if (uint32_t result = RequirePointers(pDataSize)) return result;
        TBytes table;
        if (uint32_t result = ReadCallerTable(pData, pDataSize, MaxDefaultsTableSize, table)) return result;
        return SendExtendedFeature(DeviceIndex, SubCommand::SetDefaultsTable, DefaultsGuardWord,
                                   static_cast<uint32_t>(table.size()), table.data());
    });
}

uint32_t TARQEN_GetDefaultsTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pDataSize)) return result;
        // Starts as the caller's own bytes, so what the reply leaves out reaches them unchanged.
        TBytes table;
        if (uint32_t result = ReadCallerTable(pData, pDataSize, MaxDefaultsTableSize, table)) return result;
        const auto room = static_cast<uint32_t>(table.size());
        // Goes in as the room in the table and comes back as the reply's byte count.
        uint32_t received = room;
        const uint32_t result =
            VendorRequestIn(DeviceIndex, VR_ExtendedFeature, 0, SubCommand::GetDefaultsTable, &received, table.data());
        // The table holds only `room` bytes, so a larger count would make the copy below read past
        // its end.
        if (received > room) received = room;
        // Data and count are written back before the result is returned, so a failed request
        // updates them too.
        WriteCallerMemory(pData, table.data(), received);
        WriteCallerValue(pDataSize, received);
        return result;
    });
}

uint32_t TARQEN_SetGlobalTickRate(uint32_t DeviceIndex, double* pHz) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pHz)) return result;
        const uint16_t divisor = TickDivisor(ReadCallerValue(pHz));
        // The device is sent the divisor's complement, in the argument where the other commands
        // pass DefaultsGuardWord: 1000 Hz gives divisor 12000 and sends 53535, while the slowest
        // tick sends 0.
        return SendExtendedFeature(DeviceIndex, SubCommand::GlobalTickRate, static_cast<uint16_t>(0xFFFF - divisor));
    });
}
