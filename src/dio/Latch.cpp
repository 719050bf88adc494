// Latched digital inputs: the latch divisor and the three latch sets.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/CoreExports.h"
#include "core/ExtendedFeature.h"
#include "dio/ExtendedDigital.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Asks for all three latch sets; `reply` returns holding what arrived.
uint32_t ReadLatches(uint32_t DeviceIndex, TBytes& reply) {
    // Sized from the resolved slot, so OpenFirmware20Device must have run first. Two port bytes
    // make a 6-byte buffer.
    reply.assign(LatchSets * DeviceTable[DeviceIndex].DIOBytes, 0);
    auto size = static_cast<uint32_t>(reply.size());
    const uint32_t result = VendorRequestIn(DeviceIndex, VR_DIOLatchRead, 0, 0, &size, reply.data());
    // Trimming happens on failure too, before the result is returned. The minimum keeps resize
    // from padding the reply with zeros should size exceed the buffer.
    reply.resize(std::min<size_t>(size, reply.size()));
    return result;
}

}  // namespace

uint32_t DIO_Latch_SetDivisor(uint32_t DeviceIndex, uint8_t* pDivisor) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pDivisor)) return result;
        return SendCallerByte(DeviceIndex, SubCommand::LatchDivisor, pDivisor);
    });
}

uint32_t DIO_Latch_Reset(uint32_t DeviceIndex) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        TBytes discarded;
        // The reset is a complete latch read whose data is dropped, so it takes no caller buffer.
        return ReadLatches(DeviceIndex, discarded);
    });
}

// The reply holds set C, then A, then B; each caller buffer gets its set's first bytes.
uint32_t DIO_Latch_Read(uint32_t DeviceIndex, void* pLatchA, void* pLatchB, void* pLatchC, uint32_t* pDataSize) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenFirmware20Device(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pLatchA, pLatchB, pLatchC, pDataSize)) return result;
        const uint32_t ports = DeviceTable[DeviceIndex].DIOBytes;
        const uint32_t copied = std::min(ReadCallerValue(pDataSize), ports);
        TBytes probe(copied);
        if (uint32_t result = NoAccessOnFault([&] {
                for (const void* pLatch : {pLatchA, pLatchB, pLatchC}) ReadCallerMemory(probe.data(), pLatch, copied);
            }))
            return result;
        TBytes reply;
        if (uint32_t result = ReadLatches(DeviceIndex, reply)) return result;
        if (reply.size() < LatchSets * ports) return ERROR_INVALID_DATA;
        if (uint32_t result = NoAccessOnFault([&] {
                WriteCallerMemory(pLatchA, reply.data() + ports, copied);
                WriteCallerMemory(pLatchB, reply.data() + 2 * ports, copied);
                WriteCallerMemory(pLatchC, reply.data(), copied);
            }))
            return result;
        WriteCallerValue(pDataSize, ports);
        return ERROR_SUCCESS;
    });
}
