// CreateFileA, ReadFile, WriteFile and GetFileSize. Paths that begin with
// \\?\ are device interfaces; every other path is an ordinary POSIX file,
// opened with Windows creation dispositions, share modes and error codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Devices.h"
#include "FileErrors.h"
#include "FileSharing.h"
#include "LastError.h"

using namespace winapi;

namespace {

class File : public Object {
public:
    static constexpr Kind ThisKind = Kind::File;
    File(int descriptor, DWORD access, std::unique_ptr<ShareClaim> claim)
        : Object(ThisKind), descriptor_(descriptor), access_(access), claim_(std::move(claim)) {}
    ~File() override { close(descriptor_); }

    int Descriptor() const { return descriptor_; }
    bool CanRead() const { return (access_ & GENERIC_READ) != 0; }
    bool CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }

private:
    const int descriptor_;
    const DWORD access_;
    const std::unique_ptr<ShareClaim> claim_;
};

bool IsDeviceInterfacePath(const char* path) { return std::strncmp(path, "\\\\?\\", 4) == 0; }

// Opens `path` as `disposition` says; `existed` tells whether it was there.
// Files to be emptied are opened for writing whatever access the caller asked.
int OpenForDisposition(const char* path, DWORD access, DWORD disposition, bool& existed) {
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    const bool write = (access & GENERIC_WRITE) || truncates;
    const int mode = !write ? O_RDONLY : (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
    const int flags = mode | O_CLOEXEC;
    existed = true;
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return open(path, flags);
    const int created = open(path, flags | O_CREAT | O_EXCL, 0666);
    if (created >= 0 || errno != EEXIST || disposition == CREATE_NEW) {
        existed = created < 0;
        return created;
    }
    return open(path, flags);
}

HANDLE OpenFile(const char* path, DWORD access, DWORD shareMode, DWORD disposition) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    bool existed = false;
    const int descriptor = OpenForDisposition(path, access, disposition, existed);
    if (descriptor < 0) return Fail(FileErrorOf(errno, path), INVALID_HANDLE_VALUE);
    auto failClosing = [descriptor](DWORD error) {
        close(descriptor);
        return Fail(error, INVALID_HANDLE_VALUE);
    };

    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) return failClosing(ERROR_ACCESS_DENIED);
    // The claim comes before truncation, so a violation leaves the file as it was.
    std::unique_ptr<ShareClaim> claim = ShareClaim::Take({status.st_dev, status.st_ino}, access, shareMode);
    if (!claim) return failClosing(ERROR_SHARING_VIOLATION);
    if (((disposition == CREATE_ALWAYS && existed) || disposition == TRUNCATE_EXISTING) && ftruncate(descriptor, 0) != 0)
        return failClosing(FileErrorOf(errno));

    HANDLE handle = InsertObject(std::make_shared<File>(descriptor, access, std::move(claim)));
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// The File of a handle; a failure with the error Windows gives when there is none.
std::shared_ptr<File> FindFile(HANDLE handle) {
    std::shared_ptr<File> file = FindObjectAs<File>(handle);
    if (!file) {
        std::shared_ptr<Object> object = FindObject(handle);
        SetLastError(object && object->GetKind() == Kind::DeviceConnection ? ERROR_INVALID_FUNCTION
                                                                           : ERROR_INVALID_HANDLE);
    }
    return file;
}

// Repeats read or write until `size` bytes moved, the end of the file, or an error.
template <class Transfer>
BOOL TransferAll(Transfer transfer, size_t size, LPDWORD moved) {
    size_t done = 0;
    while (done < size) {
        const ssize_t result = transfer(done);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) {
            if (moved) *moved = static_cast<DWORD>(done);
            return Fail(FileErrorOf(errno));
        }
        if (result == 0) break;
        done += static_cast<size_t>(result);
    }
    if (moved) *moved = static_cast<DWORD>(done);
    return TRUE;
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if (*lpFileName == '\0') return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (IsDeviceInterfacePath(lpFileName)) return OpenDeviceInterface(lpFileName, dwShareMode, dwFlagsAndAttributes);
    return OpenFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition);
}

// Files are synchronous: an OVERLAPPED (a position to read or write at) is not supported.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    std::shared_ptr<File> file = FindFile(hFile);
    if (!file) return FALSE;
    if (lpOverlapped) return Fail(ERROR_NOT_SUPPORTED);
    if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED);
    return TransferAll(
        [&](size_t done) { return read(file->Descriptor(), static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done); },
        nNumberOfBytesToRead, lpNumberOfBytesRead);
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    std::shared_ptr<File> file = FindFile(hFile);
    if (!file) return FALSE;
    if (lpOverlapped) return Fail(ERROR_NOT_SUPPORTED);
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    return TransferAll(
        [&](size_t done) {
            return write(file->Descriptor(), static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        },
        nNumberOfBytesToWrite, lpNumberOfBytesWritten);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    std::shared_ptr<File> file = FindFile(hFile);
    struct stat status {};
    if (!file) return INVALID_FILE_SIZE;
    if (fstat(file->Descriptor(), &status) != 0) return Fail(FileErrorOf(errno), INVALID_FILE_SIZE);
    const auto size = static_cast<uint64_t>(status.st_size);
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    // A size whose low part equals INVALID_FILE_SIZE is told apart from a failure by the last error.
    if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}
