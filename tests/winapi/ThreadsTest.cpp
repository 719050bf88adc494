// Threads started one after another, so that each may run on the system
// thread its predecessor ran on.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

const char ModuleAnchor = 0;

struct Round {
    bool exitsThroughModule = false;  // asks for exit code 77 as it frees the program's module
    std::atomic<DWORD> errorAtStart{0xFFFFFFFF};
};

DWORD WINAPI RoundRoutine(LPVOID parameter) {
    auto& round = *static_cast<Round*>(parameter);
    round.errorAtStart = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);  // left behind for whatever runs next on this system thread
    if (round.exitsThroughModule) {
        HMODULE module = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ModuleAnchor),
                               &module))
            FreeLibraryAndExitThread(module, 77);
    }
    return 5;
}

TEST(Threads, EachStartsWithNothingItsPredecessorLeftBehind) {
    for (bool exitsThroughModule : {true, false, true, false}) {
        Round round;
        round.exitsThroughModule = exitsThroughModule;
        HANDLE thread = CreateThread(nullptr, 0, RoundRoutine, &round, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, HangLimitMs), WAIT_OBJECT_0);
        DWORD exitCode = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(exitCode, exitsThroughModule ? 77u : 5u);
        EXPECT_EQ(round.errorAtStart.load(), static_cast<DWORD>(ERROR_SUCCESS));
        CloseHandle(thread);
    }
}

DWORD WINAPI ReturnSeven(LPVOID) { return 7; }

// True when a thread started now runs its routine to its end.
bool StartedThreadRuns() {
    HANDLE thread = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr);
    if (!thread) return false;
    DWORD exitCode = 0;
    const bool ran = WaitForSingleObject(thread, HangLimitMs) == WAIT_OBJECT_0 &&
                     GetExitCodeThread(thread, &exitCode) && exitCode == 7;
    CloseHandle(thread);
    return ran;
}

// Threads started one or several at once, right after others ended or after a
// pause longer than an ended system thread polls for its next routine: each
// routine runs, whether it is handed to a polling or to a sleeping system thread.
TEST(Threads, EveryStartedThreadRunsWhicheverSystemThreadTakesIt) {
    struct Case {
        int starters;
        std::chrono::milliseconds pause;  // before each start
    };
    constexpr int RoundsEach = 8;
    for (const Case c : {Case{1, std::chrono::milliseconds(0)}, Case{1, std::chrono::milliseconds(3)},
                         Case{4, std::chrono::milliseconds(0)}, Case{4, std::chrono::milliseconds(3)}}) {
        std::atomic<int> ran{0};
        std::vector<std::thread> starters;
        for (int i = 0; i < c.starters; ++i)
            starters.emplace_back([&ran, c] {
                for (int round = 0; round < RoundsEach; ++round) {
                    std::this_thread::sleep_for(c.pause);
                    if (StartedThreadRuns()) ++ran;
                }
            });
        for (std::thread& starter : starters) starter.join();
        EXPECT_EQ(ran.load(), c.starters * RoundsEach) << c.starters << " starters, pause " << c.pause.count() << " ms";
    }
}

// The system thread that ran the parent's routine waits for the next one, but
// not in a forked child.
TEST(Threads, AForkedChildStartsThreadsOfItsOwn) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer starts no thread in the child of a process with several";
#endif
    ASSERT_TRUE(StartedThreadRuns());
    const pid_t child = fork();
    if (child == 0) _exit(StartedThreadRuns() ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace winapi::test
