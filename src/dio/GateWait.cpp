// Gate selection and the wait for a gate event, which the device reports on a
// bulk IN pipe.
#include "core/CoreExports.h"
#include "core/Transfer.h"
#include "dio/Counters.h"
#include "support/ExportGuard.h"

namespace {

// Matches the single uint16_t that pData of CTR_WaitForGate points to.
constexpr uint32_t GateReportBytes = 2;

// The counter prologue plus the test for selectable gates.
uint32_t OpenGateDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenCounterDevice(DeviceIndex)) return result;
    // Fixed gates give the same 1349 as a device without counters, so a caller cannot tell the two
    // apart by the code.
    return DeviceTable[DeviceIndex].bGateSelectable ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

// Gates are numbered in a row across all blocks, three to a block: two blocks allow gates 0 to 5.
bool IsGate(uint32_t DeviceIndex, uint32_t Gate) { return Gate < CountersPerBlock * DeviceTable[DeviceIndex].Counters; }

}  // namespace

uint32_t CTR_8254SelectGate(uint32_t DeviceIndex, uint32_t GateIndex) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenGateDevice(DeviceIndex)) return result;
        if (!IsGate(DeviceIndex, GateIndex)) return ERROR_INVALID_ADDRESS;
        // The gate number goes out flat, without the split into block and counter that the other
        // counter requests use.
        return GenericVendorWrite(DeviceIndex, VR_CTRSelectGate, static_cast<uint16_t>(GateIndex), 0, 0, nullptr);
    });
}

uint32_t CTR_SetWaitGates(uint32_t DeviceIndex, uint8_t GateA, uint8_t GateB) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenGateDevice(DeviceIndex)) return result;
        // Each gate is checked on its own, so naming the same gate twice is accepted.
        if (!IsGate(DeviceIndex, GateA) || !IsGate(DeviceIndex, GateB)) return ERROR_INVALID_ADDRESS;
        // GateA takes the low byte and GateB the high one: gates 1 and 4 give 0x0401.
        return GenericVendorWrite(DeviceIndex, VR_CTRSetWaitGates, 0, static_cast<uint16_t>(GateA | GateB << 8), 0,
                                  nullptr);
    });
}

uint32_t CTR_EndWaitGates(uint32_t DeviceIndex) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenGateDevice(DeviceIndex)) return result;
        return GenericVendorWrite(DeviceIndex, VR_CTREndWaitGates, 0, 0, 0, nullptr);
    });
}

uint32_t CTR_WaitForGate(uint32_t DeviceIndex, uint8_t GateSelector, uint16_t* pData) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenGateDevice(DeviceIndex)) return result;
        // The selector picks one of two pipes and is not a gate number, so IsGate does not apply
        // to it.
        if (GateSelector > 1) return ERROR_INVALID_ADDRESS;
        // Blocks until the device reports the armed gate event or the transfer fails.
        uint32_t received = 0;
        // The received count stays local; the caller sees only the result of the transfer.
        return KVO_GenericBulkIn(DeviceIndex, GateSelector == 0 ? PipeEP2In : PipeEP6In, pData, GateReportBytes,
                                 &received);
    });
}
