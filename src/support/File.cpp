#include "support/File.h"

#include "support/LastError.h"

// The handle is reset to INVALID_HANDLE_VALUE, so a second Close, or the destructor after one,
// does nothing.
void TFile::Close() {
    if (!IsOpen()) return;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

uint32_t TFile::Open(const std::string& name, DWORD access, DWORD disposition) {
    Close();
    handle_ = CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen() ? ERROR_SUCCESS : LastErrorOrGenFailure();
}

uint32_t TFile::OpenForReading(const std::string& name) { return Open(name, GENERIC_READ, OPEN_EXISTING); }

uint32_t TFile::CreateNew(const std::string& name) { return Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW); }

uint32_t QueryFileSize(const TFile& file, uint64_t& Size) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);  // a size of all ones is a failure only when an error is set
    const DWORD low = GetFileSize(file.Handle(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return GetLastError();
    // A high of 1 with a low of 0 gives 4294967296 bytes.
    Size = (uint64_t{high} << 32) | low;
    return ERROR_SUCCESS;
}
