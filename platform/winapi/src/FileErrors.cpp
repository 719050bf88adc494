#include "FileErrors.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace winapi {
namespace {

bool DirectoryExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DWORD FileErrorOf(int error, const char* path) {
    switch (error) {
    case ENOENT: {
        // Windows tells a missing file apart from a missing directory on its way.
        const std::string name(path ? path : "");
        const size_t slash = name.find_last_of('/');
        const bool parentExists = slash == std::string::npos || DirectoryExists(slash == 0 ? "/" : name.substr(0, slash));
        return parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EFAULT:
        return ERROR_NOACCESS;
    default:
        return ERROR_GEN_FAILURE;
    }
}

}  // namespace winapi
