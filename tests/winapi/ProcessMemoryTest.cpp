// Copies within the own process that report a bad address instead of crashing.
#include <array>

#include "common/InaccessiblePage.h"
#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

// The read and the write form a round trip over the same two arrays. The pseudo-handle from
// GetCurrentProcess is the process argument, and the count comes back through the last parameter.
TEST(ProcessMemory, CopiesGoodMemory) {
    const std::array<uint8_t, 4> source = {1, 2, 3, 4};
    std::array<uint8_t, 4> target{};
    size_t copied = 0;
    ASSERT_TRUE(ReadProcessMemory(GetCurrentProcess(), source.data(), target.data(), source.size(), &copied));
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(target, source);
    // Clearing the target makes the second comparison prove the write, since the bytes left by the
    // read would match anyway.
    target = {};
    ASSERT_TRUE(WriteProcessMemory(GetCurrentProcess(), target.data(), source.data(), source.size(), &copied));
    EXPECT_EQ(target, source);
}

TEST(ProcessMemory, AnInaccessiblePageFailsWithNoAccess) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    std::array<uint8_t, 16> buffer{};
    // The 99 is a marker no 16-byte copy could report, so the 0 expected below must have been
    // stored by the failing call itself.
    size_t copied = 99;
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), page.Bytes(), buffer.data(), buffer.size(), &copied));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(copied, 0u);
    copied = 99;
    EXPECT_FALSE(WriteProcessMemory(GetCurrentProcess(), page.Bytes(), buffer.data(), buffer.size(), &copied));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(copied, 0u);
    // A bad local side is reported the same way.
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), buffer.data(), page.Bytes(), buffer.size(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

TEST(ProcessMemory, OnlyTheCurrentProcessIsReachable) {
    uint8_t byte = 0;
    // Both addresses are good here, which leaves the handle value 8 as the reason for the refusal.
    EXPECT_FALSE(ReadProcessMemory(reinterpret_cast<HANDLE>(uintptr_t{8}), &byte, &byte, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace winapi::test
