// The software start of an acquisition. Despite its name it returns no
// sample: the samples come on pipe 0x86, and *pSample becomes 0.
#include "adc/AdcRequests.h"
#include "adc/AnalogDevice.h"
#include "adc/BulkAcquisition.h"
#include "core/CoreExports.h"

uint32_t ADC_GetImmediate(uint32_t DeviceIndex, uint32_t Channel, uint16_t* pSample) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        if (BulkAcquisitionRunning(DeviceIndex)) return ERROR_TOO_MANY_OPEN_FILES;
        if (uint32_t result = RequirePointers(pSample)) return result;
        if (uint32_t result = NoAccessOnFault([&] { WriteCallerValue(pSample, uint16_t{0}); })) return result;
        return GenericVendorWrite(DeviceIndex, VR_ADCImmediate, 0, static_cast<uint16_t>(Channel), 0, nullptr);
    });
}
