/*
 * Moves one whole table between an open file and memory at the file's current position, so
 * repeated calls on the same handle step through consecutive tables.
 */
#include "adc/CalibrationFile.h"

#include <vector>

#include "support/LastError.h"

uint32_t ReadCalTableFile(const TFile& file, CalTable& table) {
    std::vector<uint8_t> bytes(CalTableBytes);
    DWORD read = 0;
    if (!ReadFile(file.Handle(), bytes.data(), CalTableBytes, &read, nullptr)) return LastErrorOrGenFailure();
    // ReadFile succeeds even at end of file, so the count decides.
    if (read < CalTableBytes) return ERROR_HANDLE_EOF;
    table = CalTableFromBytes(bytes.data());
    return ERROR_SUCCESS;
}

uint32_t WriteCalTableFile(const TFile& file, const CalTable& table) {
    const std::vector<uint8_t> bytes = CalTableToBytes(table);
    DWORD written = 0;
    if (!WriteFile(file.Handle(), bytes.data(), CalTableBytes, &written, nullptr)) return LastErrorOrGenFailure();
    return written < CalTableBytes ? ERROR_HANDLE_EOF : ERROR_SUCCESS;
}
