#include "adc/CalibrationFile.h"

#include <vector>

void TCalFile::Close() {
    if (!IsOpen()) return;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

uint32_t TCalFile::Open(const std::string& name, DWORD access, DWORD disposition) {
    Close();
    handle_ = CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen() ? ERROR_SUCCESS : LastErrorOrGenFailure();
}

uint32_t TCalFile::OpenForReading(const std::string& name) { return Open(name, GENERIC_READ, OPEN_EXISTING); }

uint32_t TCalFile::CreateAnew(const std::string& name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
}

uint32_t LastErrorOrGenFailure() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

uint32_t QueryCalFileSize(const TCalFile& file, uint64_t& Size) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);  // a size of all ones is a failure only when an error is set
    const DWORD low = GetFileSize(file.Handle(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return GetLastError();
    Size = (uint64_t{high} << 32) | low;
    return ERROR_SUCCESS;
}

uint32_t ReadCalTableFile(const TCalFile& file, CalTable& table) {
    std::vector<uint8_t> bytes(CalTableBytes);
    DWORD read = 0;
    if (!ReadFile(file.Handle(), bytes.data(), CalTableBytes, &read, nullptr)) return LastErrorOrGenFailure();
    if (read < CalTableBytes) return ERROR_HANDLE_EOF;
    table = CalTableFromBytes(bytes.data());
    return ERROR_SUCCESS;
}

uint32_t WriteCalTableFile(const TCalFile& file, const CalTable& table) {
    const std::vector<uint8_t> bytes = CalTableToBytes(table);
    DWORD written = 0;
    if (!WriteFile(file.Handle(), bytes.data(), CalTableBytes, &written, nullptr)) return LastErrorOrGenFailure();
    return written < CalTableBytes ? ERROR_HANDLE_EOF : ERROR_SUCCESS;
}
