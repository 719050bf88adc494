// MoveFileExA and DeleteFileA on ordinary files, with the Windows error codes.
// No open here shares deleting, so, as on Windows, a file this process holds
// open for reading or writing can be neither moved, replaced nor deleted.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "FileErrors.h"
#include "FileSharing.h"
#include "LastError.h"

using namespace winapi;

namespace {

FileIdentity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

}  // namespace

// Only the form that replaces an existing file is supported (other flags: 87).
BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    if (!lpExistingFileName || !lpNewFileName || dwFlags != MOVEFILE_REPLACE_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!*lpExistingFileName || !*lpNewFileName) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat source {};
    if (stat(lpExistingFileName, &source) != 0) return Fail(FileErrorOf(errno, lpExistingFileName));
    if (ShareClaim::Held(IdentityOf(source))) return Fail(ERROR_SHARING_VIOLATION);
    struct stat target {};
    if (stat(lpNewFileName, &target) == 0 && ShareClaim::Held(IdentityOf(target))) return Fail(ERROR_ACCESS_DENIED);
    if (std::rename(lpExistingFileName, lpNewFileName) != 0)
        return Fail(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : FileErrorOf(errno, lpNewFileName));
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
    if (!*lpFileName) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat file {};
    if (stat(lpFileName, &file) != 0) return Fail(FileErrorOf(errno, lpFileName));
    if (S_ISDIR(file.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (ShareClaim::Held(IdentityOf(file))) return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(lpFileName) != 0) return Fail(FileErrorOf(errno, lpFileName));
    return TRUE;
}
