// The scan core and the scans started by software.
#include "adc/Scans.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <numeric>

#include "adc/AcquisitionClaim.h"
#include "adc/AdcRequests.h"
#include "adc/AnalogDevice.h"
#include "adc/ConfigBlock.h"
#include "adc/TriggerTimeout.h"
#include "core/CoreExports.h"
#include "core/Transfer.h"
#include "support/CallerMemory.h"

namespace {

// Reads in a row that bring no bytes before a scan gives up with 38: a stray
// empty packet is passed over, a device that sends nothing is not read forever.
constexpr uint32_t MaxEmptyReads = 8;

// ADC_GetChannelV's value of a channel the scan did not measure.
const double UnmeasuredVolts = std::bit_cast<double>(uint64_t{0xFFF8000000000000});

// Only a block written raw holds other limits: the device's reply could not
// be placed in the caller's channels, or would convert none.
bool ScansDeviceChannels(uint32_t DeviceIndex, uint8_t StartChannel, uint8_t EndChannel) {
    return StartChannel <= EndChannel && EndChannel < DeviceTable[DeviceIndex].ADCMUXChannels;
}

uint32_t ReadSamples(uint32_t DeviceIndex, std::vector<uint16_t>& Samples) {
    auto* next = reinterpret_cast<uint8_t*>(Samples.data());
    auto remaining = static_cast<uint32_t>(Samples.size() * sizeof(uint16_t));
    uint32_t emptyReads = 0;
    while (remaining != 0) {
        uint32_t received = 0;
        if (uint32_t result = KVO_GenericBulkIn(DeviceIndex, PipeEP6In, next, remaining, &received)) return result;
        emptyReads = received == 0 ? emptyReads + 1 : 0;
        if (emptyReads == MaxEmptyReads) return ERROR_HANDLE_EOF;
        next += received;
        remaining -= received;
    }
    return ERROR_SUCCESS;
}

// Products without bulk input: one reading of every immediate input, in
// range 0 to +5 V without oversampling.
uint32_t AcquireImmediate(uint32_t DeviceIndex, std::span<uint8_t> Config, std::vector<uint16_t>& Samples,
                          uint8_t& StartChannel, uint8_t& EndChannel) {
    const uint32_t inputs = DeviceTable[DeviceIndex].ImmADCs;
    if (inputs == 0) return ERROR_BAD_TOKEN_TYPE;
    Samples.assign(inputs, 0);
    auto size = static_cast<uint32_t>(inputs * sizeof(uint16_t));
    const uint32_t result = GenericVendorRead(DeviceIndex, VR_ADCImmediate, 0, 0, &size, Samples.data());
    StartChannel = 0;
    EndChannel = static_cast<uint8_t>(inputs - 1);
    std::fill(Config.begin() + RangeCodesOffset, Config.begin() + CalModeOffset, ImmediateRangeCode);
    Config[OversampleOffset] = 0;
    return result;
}

uint32_t AcquireBulkScan(uint32_t DeviceIndex, std::span<uint8_t> Config, std::vector<uint16_t>& Samples,
                         uint8_t& StartChannel, uint8_t& EndChannel, int32_t TimeoutMS) {
    // Another acquisition reads the same pipe, so its data and the scan's would mix.
    const TAcquisitionClaim claim(DeviceIndex, TAcquisition::Scan);
    if (!claim) return ERROR_TOO_MANY_OPEN_FILES;
    auto size = static_cast<uint32_t>(Config.size());
    if (uint32_t result = ADC_GetConfig(DeviceIndex, Config.data(), &size)) return result;

    uint8_t& triggerMode = Config[TriggerModeOffset];
    if (TimeoutMS == SoftwareStartedScan) triggerMode &= static_cast<uint8_t>(~ExternalTriggerBits);
    triggerMode |= TriggerWaitsForStart;
    const ConfigBlock block(Config.begin(), Config.begin() + size);
    StartChannel = static_cast<uint8_t>(ScanStartChannel(block));
    EndChannel = static_cast<uint8_t>(ScanEndChannel(block));
    if (!ScansDeviceChannels(DeviceIndex, StartChannel, EndChannel)) return ERROR_INVALID_DATA;
    const uint32_t channels = EndChannel - StartChannel + 1u;
    uint8_t& oversample = Config[OversampleOffset];
    if (oversample == 0) oversample = 1;  // so every channel has a sample after the dropped first
    if (channels * (oversample + 1u) > MaxScanSamples) oversample = static_cast<uint8_t>(MaxScanSamples / channels - 1);
    Samples.assign(channels * (oversample + 1u), 0);

    if (uint32_t result = ADC_SetConfig(DeviceIndex, Config.data(), &size)) return result;
    if (uint32_t result = RequestSamples(DeviceIndex, static_cast<uint32_t>(Samples.size()))) return result;
    std::unique_ptr<TTimeoutTriggerThread> timeout;
    if (TimeoutMS != SoftwareStartedScan)
        timeout = StartTimeoutTrigger(DeviceIndex, TimeoutMS);
    else
        ADC_GetImmediate(DeviceIndex, 0, Samples.data());  // the start's code is not looked at
    uint32_t result = ReadSamples(DeviceIndex, Samples);
    if (timeout && timeout->EndWaiting() && result == ERROR_SUCCESS) result = ERROR_TIMEOUT;
    return result;  // the time-out thread is freed here: that waits for its end
}

// One scan and its conversion into one value per channel.
class ChannelScan {
public:
    explicit ChannelScan(uint32_t DeviceIndex) : DeviceIndex_(DeviceIndex) {}

    uint32_t Acquire(int32_t TimeoutMS) {
        return AcquireScan(DeviceIndex_, Config_, Samples_, StartChannel_, EndChannel_, TimeoutMS);
    }

    void WriteCounts(uint16_t* pCounts) const {
        std::vector<uint16_t> counts;
        for (uint32_t channel = StartChannel_; channel <= EndChannel_; ++channel)
            counts.push_back(static_cast<uint16_t>(std::nearbyint(Mean(channel - StartChannel_))));
        WriteCallerMemory(pCounts + StartChannel_, counts.data(), counts.size() * sizeof(uint16_t));
    }

    // The immediate path set its range codes to 0 to +5 V: counts x 5/65536.
    void WriteVolts(double* pVolts) const {
        const uint8_t shift = DeviceTable[DeviceIndex_].RangeShift;
        std::vector<double> volts;
        for (uint32_t channel = StartChannel_; channel <= EndChannel_; ++channel)
            volts.push_back(CountsToVolts(Mean(channel - StartChannel_), ChannelRangeByte(Config_, channel, shift)));
        WriteCallerMemory(pVolts + StartChannel_, volts.data(), volts.size() * sizeof(double));
    }

private:
    // Samples 1 to Oversample of the k-th channel averaged (its first sample
    // is dropped); without oversampling (the immediate path) its one sample.
    double Mean(uint32_t k) const {
        const uint32_t oversample = Config_[OversampleOffset];
        if (oversample == 0) return Samples_[k];
        const auto first = Samples_.begin() + k * (oversample + 1) + 1;
        return static_cast<double>(std::accumulate(first, first + oversample, uint32_t{0})) / oversample;
    }

    uint32_t DeviceIndex_;
    std::array<uint8_t, ScanConfigBufferBytes> Config_{};
    std::vector<uint16_t> Samples_;
    uint8_t StartChannel_ = 0;
    uint8_t EndChannel_ = 0;
};

}  // namespace

uint32_t AcquireScan(uint32_t& DeviceIndex, std::span<uint8_t> Config, std::vector<uint16_t>& Samples,
                     uint8_t& StartChannel, uint8_t& EndChannel, int32_t TimeoutMS) {
    if (uint32_t result = OpenDevice(DeviceIndex)) return result;
    if (!DeviceTable[DeviceIndex].bADCBulk)
        return AcquireImmediate(DeviceIndex, Config, Samples, StartChannel, EndChannel);
    return AcquireBulkScan(DeviceIndex, Config, Samples, StartChannel, EndChannel, TimeoutMS);
}

uint32_t ScanInCounts(uint32_t DeviceIndex, uint16_t* pCounts, int32_t TimeoutMS) {
    ChannelScan scan(DeviceIndex);
    if (uint32_t result = scan.Acquire(TimeoutMS)) return result;
    scan.WriteCounts(pCounts);
    return ERROR_SUCCESS;
}

uint32_t ScanInVolts(uint32_t DeviceIndex, double* pVolts, int32_t TimeoutMS) {
    ChannelScan scan(DeviceIndex);
    const uint32_t result = scan.Acquire(TimeoutMS);
    if (result == ERROR_SUCCESS || result == ERROR_TIMEOUT) scan.WriteVolts(pVolts);
    return result;
}

uint32_t ADC_GetScan(uint32_t DeviceIndex, uint16_t* pCounts) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pCounts)) return result;
        return ScanInCounts(DeviceIndex, pCounts, SoftwareStartedScan);
    });
}

uint32_t ADC_GetScanV(uint32_t DeviceIndex, double* pVolts) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = RequirePointers(pVolts)) return result;
        return ScanInVolts(DeviceIndex, pVolts, SoftwareStartedScan);
    });
}

// Volts of one channel, taken from a full scan.
uint32_t ADC_GetChannelV(uint32_t DeviceIndex, uint32_t Channel, double* pVolts) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pVolts)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        const uint32_t channels = device.bADCBulk ? device.ADCMUXChannels : device.ImmADCs;
        if (!device.bADCBulk && channels == 0) return ERROR_BAD_TOKEN_TYPE;
        if (Channel >= channels) return ERROR_INVALID_INDEX;
        std::vector<double> volts(channels, UnmeasuredVolts);
        if (uint32_t result = ADC_GetScanV(DeviceIndex, volts.data())) return result;
        WriteCallerValue(pVolts, volts[Channel]);
        return ERROR_SUCCESS;
    });
}
