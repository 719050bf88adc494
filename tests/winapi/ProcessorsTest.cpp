// The processor the calling thread runs on, and limiting it to some.
#include <bit>
#include <vector>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

// A thread limited to one processor it may use runs there at once, and gets
// back the set it had.
TEST(Processors, AThreadLimitedToOneProcessorRunsThereAndGetsItsSetBack) {
    const DWORD_PTR own = SetThreadAffinityMask(GetCurrentThread(), ~DWORD_PTR{0});
    ASSERT_NE(own, 0u);
    for (DWORD processor = 0; processor < 64; ++processor) {
        const DWORD_PTR bit = DWORD_PTR{1} << processor;
        if (!(own & bit)) continue;
        SCOPED_TRACE(processor);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), bit), own);
        EXPECT_EQ(GetCurrentProcessorNumber(), processor);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), own), bit);
    }
}

TEST(Processors, OtherThreadsEmptySetsAndMissingProcessorsAreRefused) {
    const DWORD_PTR own = SetThreadAffinityMask(GetCurrentThread(), ~DWORD_PTR{0});
    ASSERT_NE(own, 0u);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    struct Case {
        const char* name;
        HANDLE thread;
        DWORD_PTR mask;
        DWORD error;
    };
    std::vector<Case> cases = {{"another object's handle", event, own, ERROR_INVALID_HANDLE},
                               {"no handle", nullptr, own, ERROR_INVALID_HANDLE},
                               {"an empty set", GetCurrentThread(), 0, ERROR_INVALID_PARAMETER}};
    if (const int above = std::bit_width(own); above < 64)
        cases.push_back({"only a processor above every usable one", GetCurrentThread(), DWORD_PTR{1} << above,
                         ERROR_INVALID_PARAMETER});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetThreadAffinityMask(c.thread, c.mask), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), own), own);  // nothing changed
    CloseHandle(event);
}

}  // namespace
}  // namespace winapi::test
