// What the two families of fast scans share: a prepared block written to the
// device while the device's own block is kept, and scans that take every
// channel of the prepared block once through one bulk acquisition.
#pragma once

#include <cstdint>

#include "adc/ConfigBlock.h"
#include "support/Win32.h"

// OUT, wValue FastITModeValue, one data byte: 1 switches the firmware's fast
// internally timed mode on, 0 off.
constexpr uint8_t VR_FastITMode = 0xD4;
constexpr uint16_t FastITModeValue = 30;

constexpr uint32_t FastScanMaxChannels = 64;   // channels of a fast internally timed scan at most
constexpr uint32_t FastScanMinConfigBytes = 20;
constexpr DWORD FastScanTimeoutMS = 1000;      // for the acquisition of one scan

// The prologue plus the tests for bulk analog input and a full block: 1349
// without them. On 0, DeviceIndex holds the resolved, initialized slot.
uint32_t OpenFastScanDevice(uint32_t& DeviceIndex);

// Writes `Block` whole as the device's block (122 when it is empty).
uint32_t WriteFastScanBlock(uint32_t DeviceIndex, const ConfigBlock& Block);

// Builds the fast-scan block from the device's block `Saved`.
using BuildFastBlock = void (*)(uint32_t DeviceIndex, const ConfigBlock& Saved, ConfigBlock& Fast);
// The range codes and the trigger mode every fast-scan block takes from the device's block.
void CopyRangesAndTrigger(const ConfigBlock& Saved, ConfigBlock& Fast);

// Sizes both arrays to ConfigBytes, reads the device's block into `Saved`,
// builds `Fast` and writes it, then runs `Activate` (when given). A failed
// write or activation puts `Saved` back into the device.
uint32_t PrepareFastScan(uint32_t DeviceIndex, ConfigBlock& Fast, ConfigBlock& Saved, BuildFastBlock Build,
                         uint32_t (*Activate)(uint32_t DeviceIndex));

// One scan with the limits and oversampling of `Fast`, read as the device's
// ConfigBytes lay them out: `StartScan` (when
// given) starts the acquisition that ADC_BulkAcquire armed; each channel's
// volts are the mean of its samples from FirstSample(range group) on, written
// to pVolts[channel] once the whole scan has arrived.
struct FastScanRules {
    void (*StartScan)(uint32_t DeviceIndex);
    uint32_t (*FirstSample)(uint32_t RangeGroup);
};
uint32_t TakeFastScan(uint32_t DeviceIndex, const ConfigBlock& Fast, const FastScanRules& Rules, double* pVolts);
