// ADCCalFile: whole CalTables one after the other, no header, bipolar first.
// Files are named by the caller and opened through the platform's file API.
#pragma once

#include <cstdint>
#include <string>

#include "adc/CalibrationTables.h"
#include "support/File.h"

// Reads the next CalTableBytes of the file into `table`; 38 when fewer arrive.
uint32_t ReadCalTableFile(const TFile& file, CalTable& table);
// Appends `table` at the file's position; 38 when fewer bytes are written.
uint32_t WriteCalTableFile(const TFile& file, const CalTable& table);
