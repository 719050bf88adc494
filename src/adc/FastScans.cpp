// The core of the fast scans. A scan whose acquisition does not end in time
// aborts its worker (its read in progress is cancelled) and waits for it to
// end, so no worker writes into the sample buffer after the scan.
#include "adc/FastScans.h"

#include <algorithm>
#include <vector>

#include "adc/AnalogDevice.h"
#include "adc/BulkAcquisition.h"
#include "core/CoreExports.h"

namespace {

constexpr uint8_t FastScanTriggerMode = 5;
constexpr uint8_t KeptTriggerBits = 0x10;

using SampleBuffer = std::vector<uint16_t>;

// The channels a scan from Start to End acquires: a wrapped range counts
// modulo 256, as the device counts it.
uint32_t AcquiredChannels(uint32_t Start, uint32_t End) {
    return End >= Start ? End - Start + 1 : (End - Start + 1) & 0xFF;
}

// Runs the acquisition into `Samples`: armed, started, waited for and polled.
uint32_t AcquireFastScan(uint32_t DeviceIndex, SampleBuffer& Samples, const FastScanRules& Rules) {
    const auto bytes = static_cast<uint32_t>(Samples.size() * sizeof(uint16_t));
    if (uint32_t result = ADC_BulkAcquire(DeviceIndex, bytes, Samples.data())) return result;
    if (Rules.StartScan) Rules.StartScan(DeviceIndex);
    const TADCWorker* worker = DeviceTable[DeviceIndex].ADCWorker;
    if (WaitForSingleObject(worker->Handle(), FastScanTimeoutMS) != WAIT_OBJECT_0) {
        ADC_BulkAbort(DeviceIndex);
        WaitForSingleObject(worker->Handle(), INFINITE);  // at once: its read is cancelled
        return ERROR_TIMEOUT;
    }
    uint32_t bytesLeft = 0;
    if (uint32_t result = ADC_BulkPoll(DeviceIndex, &bytesLeft)) return result;
    return bytesLeft == 0 ? ERROR_SUCCESS : ERROR_HANDLE_EOF;
}

}  // namespace

uint32_t OpenFastScanDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
    return DeviceTable[DeviceIndex].ConfigBytes < FastScanMinConfigBytes ? ERROR_BAD_TOKEN_TYPE : ERROR_SUCCESS;
}

uint32_t WriteFastScanBlock(uint32_t DeviceIndex, const ConfigBlock& Block) {
    auto size = static_cast<uint32_t>(Block.size());
    return ADC_SetConfig(DeviceIndex, Block.data(), &size);
}

void CopyRangesAndTrigger(const ConfigBlock& Saved, ConfigBlock& Fast) {
    std::copy_n(Saved.begin() + RangeCodesOffset, RangeCodeBytes, Fast.begin() + RangeCodesOffset);
    Fast[TriggerModeOffset] = static_cast<uint8_t>((Saved[TriggerModeOffset] & KeptTriggerBits) | FastScanTriggerMode);
}

uint32_t PrepareFastScan(uint32_t DeviceIndex, ConfigBlock& Fast, ConfigBlock& Saved, BuildFastBlock Build,
                         uint32_t (*Activate)(uint32_t DeviceIndex)) {
    const uint32_t configBytes = DeviceTable[DeviceIndex].ConfigBytes;
    Fast.resize(configBytes);
    Saved.resize(configBytes);
    uint32_t size = configBytes;
    if (uint32_t result = ADC_GetConfig(DeviceIndex, Saved.data(), &size)) return result;
    Build(DeviceIndex, Saved, Fast);
    uint32_t result = WriteFastScanBlock(DeviceIndex, Fast);
    if (result == ERROR_SUCCESS && Activate) result = Activate(DeviceIndex);
    if (result != ERROR_SUCCESS) WriteFastScanBlock(DeviceIndex, Saved);
    return result;
}

uint32_t TakeFastScan(uint32_t DeviceIndex, const ConfigBlock& Fast, const FastScanRules& Rules, double* pVolts) {
    if (Fast.size() < FastScanMinConfigBytes) return ERROR_INTERNAL_ERROR;  // never prepared on this slot
    // The array laid out as the device's blocks are, whatever length it kept
    // from an earlier device in the slot: the limits have a high byte only
    // when the device's blocks do (a missing one reads as 0).
    ConfigBlock block(Fast);
    block.resize(DeviceTable[DeviceIndex].ConfigBytes);
    const uint32_t start = ScanStartChannel(block);
    const uint32_t end = ScanEndChannel(block);
    const uint32_t oversample = block[OversampleOffset];
    const uint32_t perChannel = oversample + 1;
    SampleBuffer samples(size_t{AcquiredChannels(start, end)} * perChannel);
    if (uint32_t result = AcquireFastScan(DeviceIndex, samples, Rules)) return result;

    const uint8_t rangeShift = DeviceTable[DeviceIndex].RangeShift;
    std::vector<double> volts;
    for (uint32_t channel = start; channel <= end; ++channel) {
        const uint8_t rangeCode = ChannelRangeByte(block, channel, rangeShift);
        const uint32_t first = std::min(Rules.FirstSample(channel >> rangeShift), oversample);
        const auto own = samples.begin() + static_cast<std::ptrdiff_t>(volts.size() * perChannel);
        uint64_t sum = 0;
        for (auto sample = own + first; sample != own + perChannel; ++sample) sum += *sample;
        volts.push_back(CountsToVolts(static_cast<double>(sum) / (oversample - first + 1), rangeCode));
    }
    if (volts.empty()) return ERROR_SUCCESS;
    if (!pVolts) throw CallerFault();
    WriteCallerMemory(pVolts + start, volts.data(), volts.size() * sizeof(double));
    return ERROR_SUCCESS;
}
