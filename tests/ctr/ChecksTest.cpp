// What every counter operation checks before it sends anything: the prologue,
// the device's counters and selectable gates.
#include <functional>
#include <vector>

#include "CountersFixture.h"

namespace {

struct Operation {
    const char* name;
    std::function<uint32_t(uint32_t DeviceIndex)> call;
    // True for operations that also need selectable gates. On a device with counters but no such
    // gates, these must answer ERROR_BAD_TOKEN_TYPE, while the others get past that check.
    bool needsGates;
};

// Every operation, with arguments that fail each later check (addresses,
// modes, gates out of range, nil pointers), so the check under test must answer first.
const std::vector<Operation>& EveryOperation() {
    static const std::vector<Operation> operations = {
        {"CTR_8254Mode", [](uint32_t d) { return CTR_8254Mode(d, 99, 99, 99); }, false},
        {"CTR_8254Load", [](uint32_t d) { return CTR_8254Load(d, 99, 99, 1); }, false},
        {"CTR_8254ModeLoad", [](uint32_t d) { return CTR_8254ModeLoad(d, 99, 99, 99, 1); }, false},
        {"CTR_8254ReadModeLoad", [](uint32_t d) { return CTR_8254ReadModeLoad(d, 99, 99, 99, 1, nullptr); }, false},
        {"CTR_8254Read", [](uint32_t d) { return CTR_8254Read(d, 99, 99, nullptr); }, false},
        {"CTR_8254ReadStatus", [](uint32_t d) { return CTR_8254ReadStatus(d, 99, 99, nullptr, nullptr); }, false},
        {"CTR_8254ReadAll", [](uint32_t d) { return CTR_8254ReadAll(d, nullptr); }, false},
        {"CTR_8254ReadLatched", [](uint32_t d) { return CTR_8254ReadLatched(d, nullptr); }, false},
        {"CTR_StartOutputFreq", [](uint32_t d) { return CTR_StartOutputFreq(d, 99, nullptr); }, false},
        {"CTR_StartMeasuringPulseWidth", [](uint32_t d) { return CTR_StartMeasuringPulseWidth(d); }, false},
        {"CTR_StopMeasuringPulseWidth", [](uint32_t d) { return CTR_StopMeasuringPulseWidth(d); }, false},
        {"CTR_GetPulseWidthMeasurement", [](uint32_t d) { return CTR_GetPulseWidthMeasurement(d, 99, 99, nullptr); },
         false},
        {"CTR_8254SelectGate", [](uint32_t d) { return CTR_8254SelectGate(d, 999); }, true},
        {"CTR_SetWaitGates", [](uint32_t d) { return CTR_SetWaitGates(d, 255, 255); }, true},
        {"CTR_EndWaitGates", [](uint32_t d) { return CTR_EndWaitGates(d); }, true},
        {"CTR_WaitForGate", [](uint32_t d) { return CTR_WaitForGate(d, 9, nullptr); }, true},
    };
    return operations;
}

TEST_F(CountersTest, EveryOperationResolvesTheDeviceFirst) {
    for (const auto& operation : EveryOperation()) {
        SCOPED_TRACE(operation.name);
        // Three ways to miss a device: MaxDevices is one past the last slot and gives
        // ERROR_INVALID_INDEX, while the FirstDeviceIndex and a valid but empty slot both give
        // ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(operation.call(MaxDevices), ERROR_INVALID_INDEX);
        EXPECT_EQ(operation.call(FirstDeviceIndex), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(operation.call(Slot), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(CountersTest, EveryOperationNeedsCounters) {
    AttachCounters(NoCounters);
    for (const auto& operation : EveryOperation()) {
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(operation.call(Slot), ERROR_BAD_TOKEN_TYPE);
    }
    // AttachCounters clears the log after first use, so an empty text here proves that no refused
    // operation sent a request.
    EXPECT_EQ(Sent(), "");
}

TEST_F(CountersTest, GateOperationsNeedSelectableGates) {
    // This product has counters, so the counter check passes and only the missing gates can give
    // the error. Both checks share one code, which is why the device must have counters here.
    AttachCounters(ThreeBlocks);
    for (const auto& operation : EveryOperation()) {
        if (!operation.needsGates) continue;
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(operation.call(Slot), ERROR_BAD_TOKEN_TYPE);
    }
    EXPECT_EQ(Sent(), "");
}

TEST_F(CountersTest, LostDeviceAnswers1617) {
    // The product with gates is used so that neither the counter check nor the gate check can
    // refuse the operations below.
    AttachCounters(FiveGatedBlocks);
    Unplug(DevicePtr());
    // The arguments must be valid here: a bad address would be refused before any transfer, and
    // the loss would go unnoticed. Once this write has marked the slot, the loop's bad arguments
    // no longer matter, because the lost device is reported before they are looked at.
    EXPECT_EQ(CTR_8254Mode(Slot, 0, 0, 0), ERROR_DEVICE_REMOVED);  // the write finds the device gone
    for (const auto& operation : EveryOperation()) {
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(operation.call(Slot), ERROR_DEVICE_REMOVED);
    }
}

}  // namespace
