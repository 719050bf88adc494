#include "adc/AcquisitionClaim.h"

#include "core/DeviceTable.h"

bool ClaimAcquisition(uint32_t DeviceIndex, TAcquisition Kind) {
    auto expected = static_cast<uint8_t>(TAcquisition::None);
    return DeviceTable[DeviceIndex].PipeEP6InUser.compare_exchange_strong(expected, static_cast<uint8_t>(Kind));
}

void ReleaseAcquisition(uint32_t DeviceIndex, TAcquisition Kind) {
    auto expected = static_cast<uint8_t>(Kind);
    DeviceTable[DeviceIndex].PipeEP6InUser.compare_exchange_strong(expected,
                                                                   static_cast<uint8_t>(TAcquisition::None));
}
