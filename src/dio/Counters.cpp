// Counter modes, loads and reads: one vendor request each, no state kept.
#include "dio/Counters.h"

#include <array>

#include "core/CoreExports.h"
#include "support/CallerMemory.h"
#include "support/ExportGuard.h"

namespace {

// wValue of a single-counter request: the block in the low byte, the counter part in the high byte.
uint16_t CounterValue(uint32_t Block, uint8_t CounterPart) {
    // Block 1 with part 0x74 gives 0x7401. A block above 255 would run into the counter part, so
    // callers resolve the address first.
    return static_cast<uint16_t>(Block | static_cast<uint32_t>(CounterPart) << 8);
}

// The prologue, the counter test and the address check of a single-counter operation.
uint32_t OpenCounter(uint32_t& DeviceIndex, uint32_t& Block, uint32_t& Counter) {
    if (uint32_t result = OpenCounterDevice(DeviceIndex)) return result;
    // SplitCounterIndex takes Counter before Block, the reverse of this function; both are
    // uint32_t references, so a swap would compile unnoticed.
    return SplitCounterIndex(DeviceIndex, Counter, Block);
}

// As OpenCounter, then the mode check.
uint32_t OpenCounterWithMode(uint32_t& DeviceIndex, uint32_t& Block, uint32_t& Counter, uint32_t Mode) {
    if (uint32_t result = OpenCounter(DeviceIndex, Block, Counter)) return result;
    // A larger mode would spill out of its bits in the control word: mode 8 adds 0x10 and changes
    // the access bits and the counter select.
    return Mode >= CounterModes ? ERROR_INVALID_ADDRESS : ERROR_SUCCESS;
}

// Reads the counts of every block straight into pData, with `extraBytes` after them.
uint32_t ReadAllCounts(uint32_t DeviceIndex, uint8_t Request, uint32_t extraBytes, void* pData) {
    if (uint32_t result = OpenCounterDevice(DeviceIndex)) return result;
    if (uint32_t result = RequirePointers(pData)) return result;
    // `Counters` holds the number of blocks, not of single counters: two blocks take 12 bytes, or
    // 13 with one extra. The caller's buffer must hold that many, since the reply goes straight
    // into it.
    uint32_t size = CountBytesPerBlock * DeviceTable[DeviceIndex].Counters + extraBytes;
    return GenericVendorRead(DeviceIndex, Request, 0, 0, &size, pData);
}

}  // namespace

uint32_t OpenCounterDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    // Looked up only after OpenDevice has resolved the index in place; the caller's original value
    // may not be a table slot.
    return DeviceTable[DeviceIndex].Counters == 0 ? ERROR_BAD_TOKEN_TYPE : ERROR_SUCCESS;
}

uint32_t SplitCounterIndex(uint32_t DeviceIndex, uint32_t& Counter, uint32_t& Block) {
    const uint32_t blocks = DeviceTable[DeviceIndex].Counters;
    // A named block takes only its own counters 0 to 2, so Block 1 with Counter 3 is refused
    // rather than carried into the next block.
    if (Block != 0) return Block < blocks && Counter < CountersPerBlock ? ERROR_SUCCESS : ERROR_INVALID_ADDRESS;
    if (Counter / CountersPerBlock >= blocks) return ERROR_INVALID_ADDRESS;
    // The block must be taken before Counter is reduced. With two blocks, Block 0 and Counter 4
    // become Block 1 and Counter 1; Counter 6 was refused above, leaving both arguments as they
    // were.
    Block = Counter / CountersPerBlock;
    Counter %= CountersPerBlock;
    return ERROR_SUCCESS;
}

uint32_t CTR_8254Mode(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounterWithMode(DeviceIndex, Block, Counter, Mode)) return result;
        // Counter 1 in mode 2 gives 64 + 0x30 + 4 = 0x74 as the control word. It is built from the
        // resolved Counter; a number counted across blocks would overflow the select bits.
        return GenericVendorWrite(DeviceIndex, VR_CTRMode, CounterValue(Block, CounterControlWord(Counter, Mode)), 0,
                                  0, nullptr);
    });
}

uint32_t CTR_8254Load(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t LoadValue) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounter(DeviceIndex, Block, Counter)) return result;
        // Just the counter select, in the top two bits: counter 2 gives 0x80. The mode and access
        // bits stay 0, and the count travels in wIndex.
        const auto selectBits = static_cast<uint8_t>(Counter * 64);
        return GenericVendorWrite(DeviceIndex, VR_CTRLoad, CounterValue(Block, selectBits), LoadValue, 0, nullptr);
    });
}

uint32_t CTR_8254ModeLoad(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode,
                          uint16_t LoadValue) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounterWithMode(DeviceIndex, Block, Counter, Mode)) return result;
        // Mode and count go out in a single request, the control word in wValue and the count in
        // wIndex.
        return GenericVendorWrite(DeviceIndex, VR_CTRModeLoad, CounterValue(Block, CounterControlWord(Counter, Mode)),
                                  LoadValue, 0, nullptr);
    });
}

uint32_t CTR_8254ReadModeLoad(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode,
                              uint16_t LoadValue, uint16_t* pValue) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounterWithMode(DeviceIndex, Block, Counter, Mode)) return result;
        if (uint32_t result = RequirePointers(pValue)) return result;
        uint32_t size = sizeof(uint16_t);
        // The same request as CTR_8254ModeLoad but in the IN direction, so the mode and count are
        // still set while two bytes come back into pValue.
        return GenericVendorRead(DeviceIndex, VR_CTRModeLoad, CounterValue(Block, CounterControlWord(Counter, Mode)),
                                 LoadValue, &size, pValue);
    });
}

uint32_t CTR_8254Read(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t* pValue) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounter(DeviceIndex, Block, Counter)) return result;
        if (uint32_t result = RequirePointers(pValue)) return result;
        uint32_t size = sizeof(uint16_t);
        // Here the high byte is the plain counter number, not select bits: counter 2 is 0x02,
        // where a load sends 0x80.
        return GenericVendorRead(DeviceIndex, VR_CTRRead, CounterValue(Block, static_cast<uint8_t>(Counter)), 0,
                                 &size, pValue);
    });
}

uint32_t CTR_8254ReadStatus(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t* pValue,
                            uint8_t* pStatus) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenCounter(DeviceIndex, Block, Counter)) return result;
        if (uint32_t result = RequirePointers(pValue, pStatus)) return result;
        // Count then status byte; starts zeroed, and both go to the caller whatever the request returned.
        std::array<uint8_t, 3> reply{};
        // Asking for three bytes instead of two is what brings the status along; the request is
        // otherwise that of CTR_8254Read.
        uint32_t size = reply.size();
        const uint32_t result = GenericVendorRead(
            DeviceIndex, VR_CTRRead, CounterValue(Block, static_cast<uint8_t>(Counter)), 0, &size, reply.data());
        // The count arrives low byte first: 0x34, 0x12 is 0x1234.
        WriteCallerValue(pValue, static_cast<uint16_t>(reply[0] | reply[1] << 8));
        WriteCallerValue(pStatus, reply[2]);
        return result;
    });
}

uint32_t CTR_8254ReadAll(uint32_t DeviceIndex, void* pData) {
    return UnguardedExport([&] { return ReadAllCounts(DeviceIndex, VR_CTRReadAll, 0, pData); });
}

uint32_t CTR_8254ReadLatched(uint32_t DeviceIndex, void* pData) {
    // The one extra byte follows the counts, so pData needs 7 bytes for a single block where
    // CTR_8254ReadAll needs 6.
    return UnguardedExport([&] { return ReadAllCounts(DeviceIndex, VR_CTRReadLatched, 1, pData); });
}
