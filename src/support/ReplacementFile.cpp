#include "support/ReplacementFile.h"

#include "support/LastError.h"

namespace {

// Temporary names tried before giving up: "<name>.tmp", "<name>.tmp1", ...
constexpr uint32_t TemporaryNameTries = 100;

std::string TemporaryName(const std::string& name, uint32_t attempt) {
    return name + ".tmp" + (attempt == 0 ? std::string() : std::to_string(attempt));
}

}  // namespace

uint32_t TReplacementFile::Create(const std::string& name) {
    Discard();
    uint32_t result = ERROR_FILE_EXISTS;
    for (uint32_t attempt = 0; attempt < TemporaryNameTries && result == ERROR_FILE_EXISTS; ++attempt) {
        const std::string temporary = TemporaryName(name, attempt);
        result = file_.CreateNew(temporary);
        if (result == ERROR_SUCCESS) {
            name_ = name;
            temporaryName_ = temporary;
        }
    }
    return result;
}

uint32_t TReplacementFile::Commit() {
    file_.Close();
    if (!MoveFileExA(temporaryName_.c_str(), name_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const uint32_t result = LastErrorOrGenFailure();
        Discard();
        return result;
    }
    temporaryName_.clear();
    return ERROR_SUCCESS;
}

void TReplacementFile::Discard() {
    file_.Close();
    if (temporaryName_.empty()) return;
    DeleteFileA(temporaryName_.c_str());
    temporaryName_.clear();
}
