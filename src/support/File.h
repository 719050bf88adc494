// Files the caller names (calibration files), through the platform's file API.
#pragma once

#include <cstdint>
#include <string>

#include "support/Win32.h"

// An open file; the handle closes with the object.
class TFile {
public:
    TFile() = default;
    ~TFile() { Close(); }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }
    void Close();

    // An existing file, for reading.
    uint32_t OpenForReading(const std::string& name);
    // A file that did not exist, created for reading and writing (80 when one does).
    uint32_t CreateNew(const std::string& name);

private:
    uint32_t Open(const std::string& name, DWORD access, DWORD disposition);
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The file's size in bytes, 4 GiB and more included.
uint32_t QueryFileSize(const TFile& file, uint64_t& Size);
