/*
 * Resolves a device slot and rejects one that has no digital port bytes.
 */
#include "dio/DigitalDevice.h"

#include "core/CoreExports.h"

uint32_t OpenDigitalDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].DIOBytes == 0 ? ERROR_BAD_TOKEN_TYPE : ERROR_SUCCESS;
}
