// Product-ID ranges that more than one firmware model serves.
#pragma once

#include <cstdint>

namespace usbsim {

// The analog-input products with bulk acquisition: 0x8040-0x805F and 0x8140-0x815F.
inline bool HasBulkAnalogInput(uint16_t productId) {
    const uint16_t family = productId & ~0x100u;
    return family >= 0x8040 && family <= 0x805F;
}

// The analog-output boards 0x8060 and 0x8070-0x807F, whose ID bits tell their channels and inputs.
inline bool IsAnalogOutputBoard(uint16_t productId) {
    return productId == 0x8060 || (productId >= 0x8070 && productId <= 0x807F);
}

}  // namespace usbsim
