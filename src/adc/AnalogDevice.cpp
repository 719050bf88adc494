#include "adc/AnalogDevice.h"

#include "adc/AdcRequests.h"
#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "support/LittleEndian.h"

uint32_t OpenBulkAnalogDevice(uint32_t& DeviceIndex) {
    // The table is indexed only after this succeeds, since OpenDevice takes DeviceIndex by
    // reference and may change it.
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].bADCBulk ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

namespace {

// The reply to VR_ADCGetConfig in a block of ConfigBytes zeros; ReplyBytes is its length.
uint32_t ReadConfigReply(uint32_t DeviceIndex, ConfigBlock& block, uint32_t& ReplyBytes) {
    block.assign(DeviceTable[DeviceIndex].ConfigBytes, 0);
    ReplyBytes = static_cast<uint32_t>(block.size());
    return VendorRequestIn(DeviceIndex, VR_ADCGetConfig, 0, 0, &ReplyBytes, block.data());
}

}  // namespace

uint32_t ReadConfigBlock(uint32_t DeviceIndex, ConfigBlock& block) {
    uint32_t replyBytes = 0;
    return ReadConfigReply(DeviceIndex, block, replyBytes);
}

uint32_t ReadWholeConfigBlock(uint32_t DeviceIndex, ConfigBlock& block) {
    uint32_t replyBytes = 0;
    if (uint32_t result = ReadConfigReply(DeviceIndex, block, replyBytes)) return result;
    return replyBytes < block.size() ? ERROR_HANDLE_EOF : ERROR_SUCCESS;
}

uint32_t WriteConfigBlock(uint32_t DeviceIndex, const ConfigBlock& block) {
    return VendorRequestOut(DeviceIndex, VR_ADCSetConfig, 0, 0, static_cast<uint32_t>(block.size()), block.data());
}

uint32_t SendBulkInControl(uint32_t DeviceIndex, uint32_t SampleCount, uint32_t ControlWord) {
    uint8_t word[4];
    PutLong(word, ControlWord);
    // A SampleCount of 0x00012345 goes out as wValue 0x0001 and wIndex 0x2345.
    return VendorRequestOut(DeviceIndex, VR_BulkInControl, static_cast<uint16_t>(SampleCount >> 16),
                            static_cast<uint16_t>(SampleCount), sizeof(word), word);
}

uint32_t RequestSamples(uint32_t DeviceIndex, uint32_t SampleCount) {
    return SendBulkInControl(DeviceIndex, SampleCount, BulkInAcquireSamples);
}
