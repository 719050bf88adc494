// A file that takes the place of a named file only once it is complete.
#pragma once

#include <cstdint>
#include <string>

#include "support/File.h"

// Written under a temporary name in the named file's folder and moved over
// the named file by Commit; until then the named file stays as it was, and a
// replacement that is never committed is removed.
class TReplacementFile {
public:
    TReplacementFile() = default;
    ~TReplacementFile() { Discard(); }
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Creates the temporary file, for reading and writing, beside `name`.
    uint32_t Create(const std::string& name);
    // Open from a successful Create until Commit.
    const TFile& File() const { return file_; }
    // Closes the file and moves it over the named file, which it replaces
    // whole; a failed move removes it and leaves the named file alone.
    uint32_t Commit();

private:
    void Discard();

    TFile file_;
    std::string name_;
    std::string temporaryName_;  // empty once nothing is left to remove
};
