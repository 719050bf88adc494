// The share claims of the process's open files.
#include "FileSharing.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace winapi {
namespace {

constexpr DWORD DataAccess = GENERIC_READ | GENERIC_WRITE;

struct Claim {
    uint64_t id;
    FileIdentity file;
    DWORD access;
    DWORD shareMode;
};

bool Conflict(const Claim& held, DWORD access, DWORD shareMode) {
    return ((access & GENERIC_READ) && !(held.shareMode & FILE_SHARE_READ)) ||
           ((access & GENERIC_WRITE) && !(held.shareMode & FILE_SHARE_WRITE)) ||
           ((held.access & GENERIC_READ) && !(shareMode & FILE_SHARE_READ)) ||
           ((held.access & GENERIC_WRITE) && !(shareMode & FILE_SHARE_WRITE));
}

struct Claims {
    std::mutex mutex;
    std::vector<Claim> held;
    uint64_t nextId = 1;
};

Claims& AllClaims() {
    static Claims* claims = new Claims;  // never destroyed: files may be closed while the process exits
    return *claims;
}

}  // namespace

std::unique_ptr<ShareClaim> ShareClaim::Take(FileIdentity file, DWORD access, DWORD shareMode) {
    Claims& claims = AllClaims();
    std::lock_guard lock(claims.mutex);
    const uint64_t id = claims.nextId++;
    // An open for neither reading nor writing takes part in no sharing.
    if ((access & DataAccess) == 0) return std::unique_ptr<ShareClaim>(new ShareClaim(id));
    for (const Claim& held : claims.held)
        if (held.file == file && Conflict(held, access, shareMode)) return nullptr;
    claims.held.push_back({id, file, access & DataAccess, shareMode});
    return std::unique_ptr<ShareClaim>(new ShareClaim(id));
}

bool ShareClaim::Held(FileIdentity file) {
    Claims& claims = AllClaims();
    std::lock_guard lock(claims.mutex);
    return std::any_of(claims.held.begin(), claims.held.end(), [&](const Claim& held) { return held.file == file; });
}

ShareClaim::~ShareClaim() {
    Claims& claims = AllClaims();
    std::lock_guard lock(claims.mutex);
    std::erase_if(claims.held, [this](const Claim& claim) { return claim.id == id_; });
}

}  // namespace winapi
