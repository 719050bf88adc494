// Scans: every channel from the block's start to its end channel once, each
// sampled Oversample + 1 times in a row. AcquireScan is the core that the
// scan, calibration and fast-scan operations share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// TriggerMode bits: bit 2 makes the device wait for a start (software or
// trigger); bits 0-1 choose the external trigger, off for software starts.
constexpr uint8_t TriggerWaitsForStart = 0x04;
constexpr uint8_t ExternalTriggerBits = 0x03;

constexpr uint32_t MaxScanSamples = 1024;     // per scan, whatever the channels and oversampling
constexpr size_t ScanConfigBufferBytes = 22;  // the Config buffer every caller passes
constexpr uint8_t ImmediateRangeCode = 2;     // 0 to +5 V, the range of the immediate inputs
constexpr int32_t SoftwareStartedScan = 0;    // a TimeoutMS that asks for no trigger

// One scan of DeviceIndex (resolved and written back). Config, a buffer of
// ScanConfigBufferBytes, receives the block the scan ran with; Samples
// n channels x (Oversample + 1) words, or on products without bulk input one
// word per immediate input (Oversample 0). TimeoutMS 0: started by software;
// else by the device's trigger, or after TimeoutMS ms by the time-out thread,
// which gives 1460. 4 while another acquisition runs; 13 for scan limits
// outside the device's channels (only a block written raw holds them).
uint32_t AcquireScan(uint32_t& DeviceIndex, std::span<uint8_t> Config, std::vector<uint16_t>& Samples,
                     uint8_t& StartChannel, uint8_t& EndChannel, int32_t TimeoutMS);

// The scan operations' steps after their own: a scan, then one value per
// channel written at the channel's own element; elements outside the scan
// are left as they were. Counts are the means rounded, halves to even, and
// are written only on 0; volts also on 1460, those of the scan the time-out
// started.
uint32_t ScanInCounts(uint32_t DeviceIndex, uint16_t* pCounts, int32_t TimeoutMS);
uint32_t ScanInVolts(uint32_t DeviceIndex, double* pVolts, int32_t TimeoutMS);
