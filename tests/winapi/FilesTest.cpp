// CreateFileA on device-interface paths and on ordinary files: share modes,
// creation dispositions and the Windows error codes.
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/TemporaryDirectory.h"
#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

using usbsim::SimBus;

using DeviceFiles = SimBusTest;

// Checks the file functions in two settings: interface paths of simulated devices, and real files
// in a temporary directory. The OrdinaryFiles helpers prepare and inspect files with C++ streams,
// so a fault in the functions under test cannot hide itself. A refused second open gives
// ERROR_ACCESS_DENIED for a device but ERROR_SHARING_VIOLATION for a file. Open handles decide
// what later opens may do, so handles are closed before the next case starts.
TEST_F(DeviceFiles, SharedOpensCoexistAndExclusiveOnesAreAlone) {
    const std::string path = SimBus::Instance().Attach(BareProduct)->InterfacePath();
    constexpr DWORD Shared = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE first = OpenDevice(path, Shared);
    HANDLE second = OpenDevice(path, Shared);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDevice(path, 0), INVALID_HANDLE_VALUE);  // exclusive while open
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));

    HANDLE exclusive = OpenDevice(path, 0);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    for (DWORD share : {DWORD{0}, Shared}) {
        EXPECT_EQ(OpenDevice(path, share), INVALID_HANDLE_VALUE) << share;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << share;
    }
    EXPECT_TRUE(CloseHandle(exclusive));
    HANDLE again = OpenDevice(path, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(DeviceFiles, AbsentOrUnpluggedPathsAreNotFound) {
    auto device = SimBus::Instance().Attach(BareProduct);
    const std::string path = device->InterfacePath();
    // One extra character is enough for a miss, so the path has to match as a whole.
    EXPECT_EQ(OpenDevice(path + "x"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The test still holds the device object; detaching it from the bus is what makes the path
    // disappear.
    SimBus::Instance().Detach(device);
    EXPECT_EQ(OpenDevice(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The handle is valid but of the wrong kind, so the error is ERROR_INVALID_FUNCTION and not
// ERROR_INVALID_HANDLE.
TEST_F(DeviceFiles, DeviceHandlesAreNotFiles) {
    HANDLE device = OpenDevice(SimBus::Instance().Attach(BareProduct)->InterfacePath());
    char byte = 0;
    DWORD moved = 0;
    EXPECT_FALSE(ReadFile(device, &byte, 1, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(WriteFile(device, &byte, 1, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(CloseHandle(device));
}

// A fresh directory per test for ordinary files.
class OrdinaryFiles : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no test runs without its directory.
    void SetUp() override { ASSERT_TRUE(directory_.Created()); }

    std::string PathOf(const char* name) const { return directory_.Path(name); }
    // The temporary stream is destroyed at the end of the statement, so the text is written and
    // the file closed before CreateFileA opens it. Existing contents are replaced.
    void Put(const char* name, const std::string& text) const { std::ofstream(PathOf(name)) << text; }
    // An absent file gives the same empty string as an empty one; a caller that must tell them
    // apart has to check for the file itself.
    std::string Contents(const char* name) const {
        std::ifstream in(PathOf(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition) const {
        return CreateFileA(PathOf(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TemporaryDirectory directory_{"winapi-files-"};
};

TEST_F(OrdinaryFiles, DispositionsOnPresentAndAbsentFiles) {
    struct Case {
        DWORD disposition;
        bool exists;
        DWORD error;       // the failure, or the last error a success leaves
        std::string after; // the contents afterwards ("-" for no file)
    };
    // Two dispositions succeed and still leave an error: on a file holding "old", CREATE_ALWAYS
    // empties it and OPEN_ALWAYS keeps it, and both report ERROR_ALREADY_EXISTS. CREATE_NEW
    // refuses the same file and leaves it untouched.
    const Case cases[] = {
        {CREATE_NEW, false, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
        {TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        const std::string what = "disposition " + std::to_string(c.disposition) + (c.exists ? " on a file" : " on none");
        // Each row starts without the file. The result is ignored because the row before may have
        // left none.
        unlink(PathOf("f").c_str());
        if (c.exists) Put("f", "old");
        // A stale value, so the rows that expect ERROR_SUCCESS from CREATE_ALWAYS and OPEN_ALWAYS
        // pass only if the call clears it.
        SetLastError(ERROR_INVALID_DATA);
        HANDLE file = Open("f", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        const bool failed = file == INVALID_HANDLE_VALUE;
        // ERROR_ALREADY_EXISTS accompanies a valid handle, so it does not count as a failure.
        EXPECT_EQ(failed, c.error != ERROR_SUCCESS && c.error != ERROR_ALREADY_EXISTS) << what;
        // After a success the last error is checked only for the two dispositions that use it to
        // tell whether the file was there before.
        if (failed || c.disposition == CREATE_ALWAYS || c.disposition == OPEN_ALWAYS) {
            EXPECT_EQ(GetLastError(), c.error) << what;
        }
        if (!failed) {
            EXPECT_TRUE(CloseHandle(file)) << what;
        }
        // Existence is checked first, because Contents alone would give "" both for a missing file
        // and for an emptied one.
        EXPECT_EQ(access(PathOf("f").c_str(), F_OK) == 0 ? Contents("f") : "-", c.after) << what;
    }
}

TEST_F(OrdinaryFiles, ShareModesDecideWhetherASecondOpenIsAllowed) {
    Put("f", "data");
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    };
    // The test works both ways: the first open's share mode must cover the second's access, and
    // the second's share mode must cover the first's access. In the third row the first shares
    // reading and writing, so the write access fits, but the second shares only writing while the
    // first reads, and the open is refused.
    const Case cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SR | SW, false},   // the first does not share writing
        {R, SR | SW, W, SW, false},   // the second does not share the first's reading
        {R, SR | SW, W, SR | SW, true},
        {R | W, 0, R, SR | SW, false},
        {W, SR, R, SR, false},        // the second does not share the first's writing
        {GENERIC_READ, SR, 0, 0, true},  // an open for neither reading nor writing takes no part
    };
    for (const Case& c : cases) {
        HANDLE first = Open("f", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open("f", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed) << c.firstAccess << "/" << c.firstShare << " then "
                                                             << c.secondAccess << "/" << c.secondShare;
        if (second == INVALID_HANDLE_VALUE) {
            // Read before the first handle is closed, since CloseHandle may change the last error.
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
    }
}

TEST_F(OrdinaryFiles, ReadWriteAndSize) {
    // Share mode 0 keeps others out, so this handle is closed before the reader opens the file.
    HANDLE file = Open("f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file, "calibration", 11, &moved, nullptr));
    EXPECT_EQ(moved, 11u);
    // Starts at a wrong value to show that the upper half of the size is really written as 0.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 11u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(CloseHandle(file));

    HANDLE reader = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    char buffer[32] = {};
    // Asking for 32 bytes of an 11-byte file succeeds with 11 moved; a short read is not an error.
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &moved, nullptr));
    EXPECT_EQ(std::string(buffer, moved), "calibration");
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &moved, nullptr));  // at the end: TRUE and 0
    EXPECT_EQ(moved, 0u);
    // The file itself is writable; the refusal comes from the access the handle was opened with.
    EXPECT_FALSE(WriteFile(reader, "x", 1, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(reader));
}

// A file of 0xFFFFFFFF bytes: the size is INVALID_FILE_SIZE, so success is told by the last error.
TEST_F(OrdinaryFiles, SizeThatLooksLikeTheFailureValueClearsTheLastError) {
    HANDLE file = Open("f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The size is one byte below 4 GiB, so the upper half is 0 and the lower half has all bits
    // set. The braces make the compiler reject an off_t too narrow for the value.
    ASSERT_EQ(truncate(PathOf("f").c_str(), off_t{INVALID_FILE_SIZE}), 0);  // sparse: takes no disk space
    // GetFileSize must replace this stale error with NO_ERROR; otherwise a caller would take the
    // valid size for a failure.
    SetLastError(ERROR_INVALID_DATA);
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(OrdinaryFiles, PathErrors) {
    struct Case {
        std::string path;
        DWORD error;
    };
    // A missing directory on the way gives ERROR_PATH_NOT_FOUND, but a missing file in an existing
    // directory gives ERROR_FILE_NOT_FOUND. Opening the directory itself is denied, and an empty
    // path counts as a path error.
    for (const Case& c : {Case{PathOf("none/f"), ERROR_PATH_NOT_FOUND}, Case{PathOf("absent"), ERROR_FILE_NOT_FOUND},
                          Case{directory_.Root(), ERROR_ACCESS_DENIED}, Case{"", ERROR_PATH_NOT_FOUND}}) {
        EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE)
            << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

}  // namespace
}  // namespace winapi::test
