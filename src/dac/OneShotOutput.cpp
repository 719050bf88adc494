// One waveform sent straight to the device, without the stream's queue or worker.
#include <algorithm>

#include "core/CoreExports.h"
#include "core/Transfer.h"
#include "dac/StreamOutput.h"
#include "support/ExportGuard.h"

uint32_t DACOutputProcess(uint32_t DeviceIndex, double* pClockHz, uint32_t NumSamples, uint16_t* pSamples) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenStreamDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pClockHz)) return result;
        if (uint32_t result = RequireData(pSamples, NumSamples)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.bDACOpen || device.bDACClosing) return ERROR_TOO_MANY_OPEN_FILES;
        if (NumSamples >= DACProcessSampleLimit) return ERROR_OUTOFMEMORY;
        if (uint32_t result = GenericVendorWrite(DeviceIndex, VR_DACStreamControl, DACStreamReset, 0, 0, nullptr))
            return result;
        if (uint32_t result = GenericVendorWrite(DeviceIndex, VR_DACStreamSetup, 0, 0, 0, nullptr)) return result;
        if (uint32_t result = SendStreamDivisor(DeviceIndex, pClockHz)) return result;
        // Whole pieces, then the rest: a zero-length transfer when nothing is left.
        uint32_t sent = 0;
        do {
            const uint32_t piece = std::min(NumSamples - sent, DACProcessPieceSamples);
            uint32_t transferred = 0;
            if (uint32_t result = KVO_GenericBulkOut(DeviceIndex, PipeEP2Out, pSamples + sent, piece * 2, &transferred))
                return result;
            sent += piece;
        } while (sent < NumSamples);
        return GenericVendorWrite(DeviceIndex, VR_DACStreamControl, DACStreamGo, 0, 0, nullptr);
    });
}
