// The handle table, CloseHandle, the per-thread last error and thread ids.
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

using Handles = SimBusTest;

// Creates objects through the Windows calls, then checks which handle values CloseHandle accepts
// and that closed values stay dead. Modules and device-information sets are refused by CloseHandle
// and must go through their own release calls. The remaining tests compare threads, and one forked
// child, to show that the last error and the thread id belong to the thread that asks.
TEST_F(Handles, CloseHandleRefusesWhatNamesNoClosableObject) {
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    HMODULE module = LoadLibraryW(u"WinUSB.dll");
    const GUID guid = GuidOf(usbsim::Binding::WinUSB);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

    struct Case {
        const char* what;
        HANDLE handle;
    };
    const std::vector<Case> cases = {
        {"nil", nullptr},
        {"a value never handed out", reinterpret_cast<HANDLE>(uintptr_t{0x7FFF0000})},
        {"a closed handle", closed},
        {"a module (FreeLibrary releases it)", module},
        {"a device-information set (SetupDiDestroyDeviceInfoList releases it)", set},
    };
    for (const Case& c : cases) {
        // Resets the code so that each case must set ERROR_INVALID_HANDLE itself.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(c.handle)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
    }
    // Both releases succeed afterwards, so the refused CloseHandle calls left the objects intact.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(Handles, ValuesAreNonZeroMultiplesOfFourAndNeverReused) {
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(first));
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 4, 0u);
    // Created right after the first was closed, which is when a table that recycles slots would
    // hand out the same value.
    EXPECT_NE(second, first);
    // The closed value names nothing, even though another object now exists.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(second));
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    auto other = RunOnThread([] {
        // Read before the thread sets anything: it must be ERROR_SUCCESS, not the
        // ERROR_ACCESS_DENIED of the starting thread.
        const DWORD initial = GetLastError();
        SetLastError(ERROR_TOO_MANY_POSTS);
        return std::pair(initial, GetLastError());
    });
    ASSERT_TRUE(Ready(other));
    EXPECT_EQ(other.get(), std::pair(ERROR_SUCCESS, ERROR_TOO_MANY_POSTS));
    // The other thread's later SetLastError must not reach this one.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Handles, ThreadIdStaysWithItsThreadAndDiffersBetweenThreads) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    // Starts equal to mine, so the test fails if the thread does not store an id of its own.
    DWORD other = mine;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
    // A forked child's one thread is a thread of its own.
    const pid_t child = fork();
    // The comparison with gettid() catches an id remembered from the parent. The child leaves
    // through _exit, so it does not run the test program's remaining tests or exit handlers.
    if (child == 0) _exit(GetCurrentThreadId() == static_cast<DWORD>(gettid()) && GetCurrentThreadId() != mine ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace winapi::test
