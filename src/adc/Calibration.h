// Calibration of analog input: the requests and the block values that
// building, uploading and measuring the tables use.
#pragma once

#include <cstdint>

// IN, 1 byte: CalQuerySupported when the device takes calibration tables.
constexpr uint8_t VR_CalQuery = 0xBA;
constexpr uint8_t CalQuerySupported = 0xBB;

// Table words per bulk block on pipe 0x02; the device accepts whole 256-word pieces.
constexpr uint32_t CalUploadBlockWords = 1024;
constexpr uint32_t CalUploadPieceWords = 256;
// Samples of channel 0 averaged in one measurement.
constexpr uint32_t CalMeasureSamples = 256;

// CalMode: bit 0 measures the internal source, bit 1 chooses the reference
// (clear: ground), bit 2 the bipolar table.
constexpr uint8_t CalModeBipolarGround = 5;
constexpr uint8_t CalModeUnipolarGround = 1;
constexpr uint8_t CalModeReferenceBit = 0x02;

// Range codes of group 0 in the passes that measure or load two tables.
constexpr uint8_t CalBipolarRangeCode = 1;   // -10 to +10 V
constexpr uint8_t CalUnipolarRangeCode = 0;  // 0 to +10 V

// The block of a measurement: channel 0 alone, 256 samples, software start.
constexpr uint8_t CalMeasureOversample = 255;
constexpr uint8_t CalMeasureTriggerMode = 4;

// Raw counts a sound ":AUTO:" measurement stays within.
constexpr double MinReferenceCounts = 61440.0;
constexpr double MinBipolarGroundCounts = 32512.0;
constexpr double MaxBipolarGroundCounts = 33023.0;
constexpr double MaxUnipolarGroundCounts = 255.0;
// Settling time after each measurement.
constexpr uint32_t CalSettleMS = 10;
// Reads that bring no bytes, in a row, before a measurement stops reading.
constexpr uint32_t CalMaxEmptyReads = 8;
// The smallest block ADC_GetCalRefV works with: up to Oversample.
constexpr uint32_t MinCalConfigBytes = 20;
