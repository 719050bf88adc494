// Share modes among the files this process has open: an open that asks for
// access another open does not share, or shares less than another open uses,
// is a sharing violation.
#pragma once

#include <sys/types.h>

#include <memory>

#include <winapi/Windows.h>

namespace winapi {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

// One open's claim on a file, given back when destroyed.
class ShareClaim {
public:
    // The claim of an open with `access` and `shareMode`, or nullptr when it
    // conflicts with an open already claimed.
    static std::unique_ptr<ShareClaim> Take(FileIdentity file, DWORD access, DWORD shareMode);
    // Whether an open for reading or writing holds a claim on the file.
    static bool Held(FileIdentity file);
    ~ShareClaim();
    ShareClaim(const ShareClaim&) = delete;
    ShareClaim& operator=(const ShareClaim&) = delete;

private:
    explicit ShareClaim(uint64_t id) : id_(id) {}
    const uint64_t id_;
};

}  // namespace winapi
