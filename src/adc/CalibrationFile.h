// ADCCalFile: whole CalTables one after the other, no header, bipolar first.
// Files are named by the caller and opened through the platform's file API.
#pragma once

#include <cstdint>
#include <string>

#include "adc/CalibrationTables.h"
#include "support/Win32.h"

// A calibration or save file; the handle closes with the object.
class TCalFile {
public:
    TCalFile() = default;
    ~TCalFile() { Close(); }
    TCalFile(const TCalFile&) = delete;
    TCalFile& operator=(const TCalFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }
    void Close();

    // An existing file, for reading.
    uint32_t OpenForReading(const std::string& name);
    // Created anew (an existing file is emptied), for reading and writing.
    uint32_t CreateAnew(const std::string& name);

private:
    uint32_t Open(const std::string& name, DWORD access, DWORD disposition);
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The last error, or 31 when the failed call left none.
uint32_t LastErrorOrGenFailure();

// The file's size in bytes, 4 GiB and more included.
uint32_t QueryCalFileSize(const TCalFile& file, uint64_t& Size);
// Reads the next CalTableBytes of the file into `table`; 38 when fewer arrive.
uint32_t ReadCalTableFile(const TCalFile& file, CalTable& table);
// Appends `table` at the file's position; 38 when fewer bytes are written.
uint32_t WriteCalTableFile(const TCalFile& file, const CalTable& table);
